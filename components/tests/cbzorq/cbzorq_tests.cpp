// The lookup combo box on real embedded databases.
#include "BaseDePrueba.h"
#include "CBZORQ.h"
#include "LookUpConBotonZorq.h"
#include "MessageHook.h"
#include "Unit_Form_Tarquen.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <cstdlib>
#include <functional>

namespace {

using prueba::BaseDePrueba;

// Every message the combo shows, and every statement it sends.
struct Testigo {
    // The handler captures `this`, so member order matters. `handler_` is declared last and is
    // destroyed first, before the vectors it writes to. It answers each message with IDOK at once,
    // so a message the combo shows cannot block the test.
    explicit Testigo(TIBDatabase& db)
        : db_(db), handler_([this](mirevo_msg::Origin origen, const std::string& texto, const std::string&, unsigned) {
              // A message of another origin fails the test here, but its text is still recorded
              // for the checks that follow.
              EXPECT_EQ(origen, mirevo_msg::Origin::SystemBox);
              mensajes.push_back(texto);
              return mirevo_msg::IDOK;
          }) {
        // `OnSQL` is a single slot: this assignment replaces what was there. Two witnesses on one
        // database at the same time would not work, since the second takes the statements from the
        // first and clears the slot when it goes.
        db.OnSQL = [this](const std::string& sql) { sentencias.push_back(sql); };
    }
    // The callback points into this object, so it has to be removed before the object dies. The
    // database must therefore outlive the witness, and the tests declare the base first for that
    // reason.
    ~Testigo() { db_.OnSQL = nullptr; }
    // A copy would not move the callbacks, which would go on writing into the original's vectors.
    Testigo(const Testigo&) = delete;
    Testigo& operator=(const Testigo&) = delete;
    std::vector<std::string> mensajes;
    std::vector<std::string> sentencias;

private:
    TIBDatabase& db_;
    mirevo_msg::ScopedHandler handler_;
};

// The texts in list order, so that position i here can be compared with position i of `Claves`.
std::vector<std::string> Items(const TCBLookUpZorq& cb) {
    std::vector<std::string> items;
    for (int i = 0; i < cb.count(); ++i) {
        items.push_back(cb.itemText(i).toStdString());
    }
    return items;
}

// Reads the key list and not the items: the two are separate lists kept parallel by index, and a
// test that checks only one of them would miss a shift between them.
std::vector<std::string> Claves(const TCBLookUpZorq& cb) {
    std::vector<std::string> claves;
    for (const QString& c : cb.PKS()) {
        claves.push_back(c.toStdString());
    }
    return claves;
}

// The object name given here is the prefix the combo puts before its messages, which is why the
// expected texts below begin with "CBColor".
struct Combo {
    explicit Combo(TIBDatabase* db) {
        cb.setObjectName("CBColor");
        cb.SetBaseDeDatos(db);
    }
    TCBLookUpZorq cb;
};

TEST(CBLookUpZorq, StartsAsThePlatformsListWithItsOwnSettings) {
    TCBLookUpZorq cb;
    EXPECT_EQ(cb.size(), QSize(145, 25));
    EXPECT_FALSE(cb.isEditable());
    EXPECT_FALSE(cb.OrdenarPorPK() || cb.UsarAjusteDeDropDown() || cb.NOMostrarPK1() || cb.Filtrada() ||
                 cb.ConWhereExterno());
    EXPECT_TRUE(cb.PKS().isEmpty());
    EXPECT_FALSE(cb.TimerAncho().Enabled());
    EXPECT_EQ(cb.TimerAncho().Interval(), 10);
    EXPECT_TRUE(static_cast<bool>(cb.OnDropDown));
    // With nothing selected the key is 0, the same answer as for a text without a row.
    EXPECT_EQ(cb.GetPK(), 0);
}

// Each case lists a loader, the exact statements expected from it and the resulting texts and
// keys. Statements are compared as whole strings, so a changed space, line break or capital letter
// fails the case.
TEST(CBLookUpZorq, LoadersSendTheirStatementsAndListTheKey1RowFirst) {
    struct Caso {
        const char* nombre;
        std::function<bool(TCBLookUpZorq&)> cargar;
        std::vector<std::string> sentencias;
        std::vector<std::string> items;
        std::vector<std::string> claves;
    };
    const std::string pk1 = "select COLOR_DESC,PK_COLOR  from COLOR where PK_COLOR = 1";
    // In the first case the rows are Rojo 2, Azul 3 and Verde 4. Ordered by description they give
    // the keys 3, 2, 4, and the row with key 1 goes in front because a statement of its own
    // fetches it before the others.
    const std::vector<Caso> casos = {
        {"generated", [](TCBLookUpZorq& cb) { return cb.CargarListaTablaGenerada("COLOR"); },
         {pk1, "Select COLOR_DESC,PK_COLOR From COLOR\nwhere PK_COLOR<>1\n order by COLOR_DESC"},
         {"Ninguno", "Azul", "Rojo", "Verde"}, {"1", "3", "2", "4"}},
        {"by key",
         [](TCBLookUpZorq& cb) {
             cb.SetOrdenarPorPK(true);
             return cb.CargarListasMasParametros("COLOR", "COLOR_DESC", "PK_COLOR");
         },
         {pk1, "Select COLOR_DESC,PK_COLOR From COLOR\nwhere PK_COLOR<>1\n order by PK_COLOR"},
         {"Ninguno", "Rojo", "Azul", "Verde"}, {"1", "2", "3", "4"}},
        {"without key 1",
         [](TCBLookUpZorq& cb) {
             // This setting drops the first statement, while the second still excludes key 1. Both
             // halves are needed for the row to disappear from the list.
             cb.SetNOMostrarPK1(true);
             return cb.CargarListaTablaGenerada("COLOR");
         },
         {"Select COLOR_DESC,PK_COLOR From COLOR\nwhere PK_COLOR<>1\n order by COLOR_DESC"},
         {"Azul", "Rojo", "Verde"}, {"3", "2", "4"}},
        {"filtered",
         [](TCBLookUpZorq& cb) {
             // The filter goes into the second statement only. The key 1 row is fetched without it
             // and is listed whatever its TIPO is.
             return cb.CargarListasFiltrada("COLOR", "COLOR_DESC", "PK_COLOR", "TIPO", "claro");
         },
         {pk1, "Select COLOR_DESC,PK_COLOR From COLOR\nwhere TIPO='claro'\nAND PK_COLOR<>1\n order by COLOR_DESC"},
         {"Ninguno", "Rojo", "Verde"}, {"1", "2", "4"}},
        {"caller's where",
         [](TCBLookUpZorq& cb) {
             // The caller's clause brings its own "where", so the combo's exclusion of key 1 has
             // to be joined with AND. Among keys 2 to 4 only Azul has no TIPO after the update
             // below.
             return cb.CargarListasConWhereExterno("COLOR", "COLOR_DESC", "PK_COLOR", "where TIPO is null");
         },
         {pk1, "Select COLOR_DESC,PK_COLOR From COLOR\nwhere TIPO is null\nAND (PK_COLOR<>1)\n order by COLOR_DESC"},
         {"Ninguno", "Azul"}, {"1", "3"}},
        {"T_ twin keeps its table's key",
         [](TCBLookUpZorq& cb) { return cb.CargarListaTablaGenerada("T_COLOR"); },
         {"select T_COLOR_DESC,PK_COLOR  from T_COLOR where PK_COLOR = 1",
          "Select T_COLOR_DESC,PK_COLOR From T_COLOR\nwhere PK_COLOR<>1\n order by T_COLOR_DESC"},
         {"Uno", "Dos"}, {"1", "2"}},
        {"names in another case",
         [](TCBLookUpZorq& cb) { return cb.CargarListaTablaGenerada("color"); },
         {"select color_DESC,PK_color  from color where PK_color = 1",
          "Select color_DESC,PK_color From color\nwhere PK_color<>1\n order by color_DESC"},
         {"Ninguno", "Azul", "Rojo", "Verde"}, {"1", "3", "2", "4"}},
    };
    BaseDePrueba base;
    // These rows serve all the cases. T_COLOR receives key 2 before key 1, so a list that merely
    // followed the order of insertion would show Dos first and fail.
    base.Ejecutar({"UPDATE COLOR SET TIPO = 'claro' WHERE PK_COLOR IN (2, 4)",
                   "INSERT INTO T_COLOR VALUES (2, 'Dos')", "INSERT INTO T_COLOR VALUES (1, 'Uno')"});
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // A new combo for each case, because settings such as the order by key stay on the control
        // and would leak into the next case.
        Combo combo(&base.Db());
        Testigo testigo(base.Db());
        EXPECT_TRUE(c.cargar(combo.cb));
        // Catalog reads come first; the combo's own statements follow them.
        std::vector<std::string> propias;
        for (const std::string& s : testigo.sentencias) {
            // `rfind` with position 0 tests for a prefix: it returns 0 for a statement that begins
            // with "select RDB$", which is skipped, and npos for one such as "select COLOR_DESC",
            // which is kept.
            if (s.rfind("select RDB$", 0) != 0) {
                propias.push_back(s);
            }
        }
        EXPECT_EQ(propias, c.sentencias);
        EXPECT_EQ(Items(combo.cb), c.items);
        EXPECT_EQ(Claves(combo.cb), c.claves);
        EXPECT_TRUE(testigo.mensajes.empty());
    }
    Combo t_color(&base.Db());
    t_color.cb.CargarListaTablaGenerada("T_COLOR");
    EXPECT_EQ(t_color.cb.CampoPK(), "PK_COLOR");  // replaced for good
}

TEST(CBLookUpZorq, SettingAndSchemaFailuresNameTheControlAndLeaveTheListEmpty) {
    BaseDePrueba base;
    // Never connected, for the case that needs a database that is assigned but closed. It is
    // declared before the cases because one of them holds a reference to it.
    TIBDatabase cerrada;
    struct Caso {
        std::function<bool(TCBLookUpZorq&)> cargar;
        std::string mensaje;
    };
    // The loaders returned here and by the two lambdas below keep the pointers, not the
    // characters. That works because the cases pass string literals; the buffer of a temporary
    // string would be gone by the time the loader runs.
    const auto generada = [](const char* tabla) {
        return [tabla](TCBLookUpZorq& cb) { return cb.CargarListaTablaGenerada(tabla); };
    };
    const auto con = [](const char* t, const char* d, const char* k) {
        return [=](TCBLookUpZorq& cb) { return cb.CargarListasMasParametros(t, d, k); };
    };
    const auto filtrada = [](const char* f, const char* v) {
        return [=](TCBLookUpZorq& cb) { return cb.CargarListasFiltrada("COLOR", "COLOR_DESC", "PK_COLOR", f, v); };
    };
    const std::vector<Caso> casos = {
        {[](TCBLookUpZorq& cb) {
             // Undoes the assignment made by `Combo`, so the loader meets a control without a
             // database.
             cb.SetBaseDeDatos(nullptr);
             return cb.CargarListaTablaGenerada("COLOR");
         },
         "CBColor Base De Datos no Asignada"},
        {[&](TCBLookUpZorq& cb) {
             cb.SetBaseDeDatos(&cerrada);
             return cb.CargarListaTablaGenerada("COLOR");
         },
         "CBColor Base De Datos no Conectada"},
        {generada(""), "CBColor Nombre de Tabla no Asignado"},
        {con("COLOR", "", "PK_COLOR"), "CBColor Nombre de Campo Descriptivo no Asignado"},
        {con("COLOR", "COLOR_DESC", ""), "CBColor Nombre de Campo PK no Asignado"},
        {[](TCBLookUpZorq& cb) { return cb.CargarListasConWhereExterno("COLOR", "COLOR_DESC", "PK_COLOR", ""); },
         "CBColor Consulta externa no asignada"},
        {filtrada("", "x"), "CBColor Nombre de Campo Filtro no Asignado"},
        {filtrada("TIPO", ""), "CBColor Valor del Campo Filtro no Asignado"},
        {generada("COLORES"), "CBColor No Existe la Tabla COLORES"},
        {generada("AUTO"), "CBColor No Existe el Campo AUTO_DESC"},
        {con("COLOR", "COLOR_DESC", "PK_AUTO"), "CBColor No Existe el Campo PK_AUTO"},
        {con("COLOR", "COLOR_DESC", "CLAVE"), "CBColor No Existe el Campo CLAVE"},
        {filtrada("COLOR", "x"), "CBColor No Existe el Campo COLOR"},
        // Names are joined into statements: only the catalog's own pass.
        {generada("COLOR where 1=1 or COLOR"), "CBColor No Existe la Tabla COLOR where 1=1 or COLOR"},
        {con("COLOR", "COLOR_DESC,RDB$DB_KEY", "PK_COLOR"), "CBColor No Existe el Campo COLOR_DESC,RDB$DB_KEY"},
        {filtrada("TIPO='a' or TIPO", "x"), "CBColor No Existe el Campo TIPO='a' or TIPO"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.mensaje);
        Combo combo(&base.Db());
        // An old item and an old key are put in first. Without them the checks for an empty list
        // would pass even if a failed load left the previous contents in place.
        combo.cb.addItem("viejo");
        combo.cb.SetPKS({"9"});
        Testigo testigo(base.Db());
        EXPECT_FALSE(c.cargar(combo.cb));
        // Comparing the whole vector also proves that there was exactly one message: the load
        // stops at its first failure and does not go on to report later ones.
        EXPECT_EQ(testigo.mensajes, std::vector<std::string>{c.mensaje});
        EXPECT_EQ(combo.cb.count(), 0);
        EXPECT_TRUE(combo.cb.PKS().isEmpty());
    }
}

TEST(CBLookUpZorq, WhileBuiltFromAFormDescriptionAFillStopsSilently) {
    BaseDePrueba base;
    Combo combo(&base.Db());
    Testigo testigo(base.Db());
    // While this flag is on, the load gives up with false and without a message, although the
    // database is open and the table exists. The caller can tell it from a failure only by the
    // silence.
    combo.cb.SetCargando(true);
    EXPECT_FALSE(combo.cb.CargarListaTablaGenerada("COLOR"));
    EXPECT_EQ(combo.cb.count(), 0);
    EXPECT_TRUE(testigo.mensajes.empty());
}

TEST(CBLookUpZorq, FilterValuesWithApostrophesAreTakenAsText) {
    BaseDePrueba base;
    // The doubled apostrophe is SQL's way to write one inside a literal, so the stored value is
    // D'Angelo. The loader below receives it with a single apostrophe and has to do the doubling
    // itself.
    base.Ejecutar({"UPDATE COLOR SET TIPO = 'D''Angelo' WHERE PK_COLOR = 3"});
    Combo combo(&base.Db());
    Testigo testigo(base.Db());
    // With the key 1 row hidden, the count is that of the rows matching the filter alone, so 0 can
    // be expected below.
    combo.cb.SetNOMostrarPK1(true);
    EXPECT_TRUE(combo.cb.CargarListasFiltrada("COLOR", "COLOR_DESC", "PK_COLOR", "TIPO", "D'Angelo"));
    EXPECT_EQ(Items(combo.cb), std::vector<std::string>{"Azul"});
    // Pasted unchanged between quotes, this value would read TIPO='x' OR 'a'='a', which is true
    // for any row. An empty list shows that it was compared as one text.
    EXPECT_TRUE(combo.cb.CargarListasFiltrada("COLOR", "COLOR_DESC", "PK_COLOR", "TIPO", "x' OR 'a'='a"));
    EXPECT_EQ(combo.cb.count(), 0);
    EXPECT_TRUE(testigo.mensajes.empty());
}

TEST(CBLookUpZorq, ErrorsOfTheStatementReachTheCallerOrAreToldWithTheServersText) {
    BaseDePrueba base;
    Combo combo(&base.Db());
    Testigo testigo(base.Db());
    // A clause the server does not accept: the caller hears of it.
    EXPECT_THROW(combo.cb.CargarListasConWhereExterno("COLOR", "COLOR_DESC", "PK_COLOR", "where (("), EIBError);
    EXPECT_TRUE(testigo.mensajes.empty());
    // A failure while the rows are read is told; the key-1 row stays.
    EXPECT_FALSE(combo.cb.CargarListasConWhereExterno("COLOR", "COLOR_DESC", "PK_COLOR",
                                                      "where 1 / (PK_COLOR - PK_COLOR) = 1"));
    // An ASSERT and not an EXPECT, because the next lines index the first message and must not run
    // on an empty vector.
    ASSERT_EQ(testigo.mensajes.size(), 1u);
    EXPECT_EQ(testigo.mensajes[0].rfind("CBColor Error al ejecutar Consulta\n", 0), 0u) << testigo.mensajes[0];
    EXPECT_NE(testigo.mensajes[0].find("divide by zero"), std::string::npos) << testigo.mensajes[0];
    EXPECT_EQ(Items(combo.cb), std::vector<std::string>{"Ninguno"});
}

TEST(CBLookUpZorq, AMissingKey1RowAddsNothing) {
    BaseDePrueba base(true);
    base.Ejecutar({"INSERT INTO COLOR (PK_COLOR, COLOR_DESC) VALUES (2, 'Rojo')"});
    Combo combo(&base.Db());
    Testigo testigo(base.Db());
    EXPECT_TRUE(combo.cb.CargarListaTablaGenerada("COLOR"));
    EXPECT_EQ(Items(combo.cb), std::vector<std::string>{"Rojo"});
    EXPECT_EQ(Claves(combo.cb), std::vector<std::string>{"2"});
    // The first position does not imply key 1: the key comes from the key list at the same index,
    // here "2".
    combo.cb.setCurrentIndex(0);
    EXPECT_EQ(combo.cb.GetPK(), 2);
    EXPECT_TRUE(testigo.mensajes.empty());
}

TEST(CBLookUpZorq, SelectedKeySurvivesAReloadWhileItIsListed) {
    BaseDePrueba base;
    Combo combo(&base.Db());
    Testigo testigo(base.Db());
    EXPECT_FALSE(combo.cb.SetPK(3));  // empty list: nothing changes
    EXPECT_EQ(combo.cb.currentIndex(), -1);
    ASSERT_TRUE(combo.cb.CargarListaTablaGenerada("COLOR"));
    combo.cb.setCurrentIndex(-1);
    EXPECT_EQ(combo.cb.GetPK(), 0);
    EXPECT_TRUE(combo.cb.SetPK(3));
    EXPECT_EQ(combo.cb.currentText().toStdString(), "Azul");
    EXPECT_EQ(combo.cb.GetPK(), 3);

    // Amarillo sorts before Azul, so Azul moves from index 1 to index 2 in the reload. The key is
    // still 3 afterwards, which shows that the selection is restored by key and not by position.
    base.Ejecutar({"INSERT INTO COLOR (PK_COLOR, COLOR_DESC) VALUES (5, 'Amarillo')"});
    EXPECT_TRUE(combo.cb.ReCargarLista());
    EXPECT_EQ(combo.cb.count(), 5);  // read committed: the other commit is seen
    EXPECT_EQ(combo.cb.GetPK(), 3);

    // When the selected key is no longer listed, the reload falls back to the first item, here
    // Ninguno with key 1.
    base.Ejecutar({"DELETE FROM COLOR WHERE PK_COLOR = 3"});
    EXPECT_TRUE(combo.cb.ReCargarLista());
    EXPECT_EQ(combo.cb.currentIndex(), 0);
    EXPECT_EQ(combo.cb.GetPK(), 1);

    // An unlisted key is refused and the selection stays as it was; it is not cleared.
    EXPECT_FALSE(combo.cb.SetPK(99));
    EXPECT_EQ(combo.cb.currentIndex(), 0);
    // A key text that is not a number answers 0 rather than raising.
    combo.cb.SetPKS({"uno", "2"});
    EXPECT_EQ(combo.cb.GetPK(), 0);
    // The list has four items at this point, five minus the deleted one, so index 3 is valid for
    // the control while the key list has just two entries.
    combo.cb.setCurrentIndex(3);
    EXPECT_EQ(combo.cb.GetPK(), 0);  // beyond the key list
    EXPECT_TRUE(testigo.mensajes.empty());
}

TEST(CBLookUpZorq, AKilledConnectionIsToldAndDropped) {
    BaseDePrueba base;
    Combo combo(&base.Db());
    ASSERT_TRUE(combo.cb.CargarListaTablaGenerada("COLOR"));
    base.MatarConexion(base.Db());
    Testigo testigo(base.Db());
    EXPECT_FALSE(combo.cb.ReCargarLista());
    // Stops here unless there is exactly one message, since the reference below is bound to it.
    ASSERT_EQ(testigo.mensajes.size(), 1u);
    const std::string& m = testigo.mensajes[0];
    EXPECT_EQ(m.rfind("CBColor Base De Datos no Conectada\n", 0), 0u) << m;
    // The message must be longer than its fixed first line: a text about the cause has to follow,
    // but its wording is not checked.
    EXPECT_GT(m.size(), std::string("CBColor Base De Datos no Conectada\n").size());
    EXPECT_FALSE(base.Db().Connected());
    EXPECT_EQ(combo.cb.count(), 0);
}

// What the user types into an editable list: the key answered is the one
// of the item the text names, never the row selected before, and no typed
// text becomes an item without a key.
TEST(CBLookUpZorq, AnEditableListAnswersTheKeyOfTheTextAndKeepsItsItemsAndKeysInStep) {
    struct Paso {
        const char* escribir;  // replaces the box's text, then Enter
        int clave;
        const char* texto;
    };
    // The steps run in order on the same box, so each starts with the row of the previous one
    // possibly still selected. After "Ro" has named Rojo with key 2, the empty text must answer 0
    // and not 2.
    const std::vector<Paso> pasos = {
        {"Violeta", 0, "Violeta"},  // names no row: no key, and no item
        {"Verde", 4, "Verde"},
        {"rojo", 2, "rojo"},  // another case still names the row
        {"Ro", 2, "Rojo"},    // completed as typed
        {"", 0, ""},
    };
    for (const TComboBoxStyle estilo : {csDropDown, csSimple}) {
        SCOPED_TRACE(estilo == csDropDown ? "csDropDown" : "csSimple");
        BaseDePrueba base;
        Testigo testigo(base.Db());
        // Declared after the base and the witness, so it is destroyed before them. It owns the
        // panel, created with `new`, and deletes it while the database still exists.
        QWidget ventana;
        ventana.resize(300, 80);
        auto* panel = new TLookUpConBotonZorq(&ventana);
        panel->setGeometry(10, 10, 200, 25);
        panel->SetBaseDeDatos(&base.Db());
        panel->SetEstilo(estilo);
        int cambios = 0;
        panel->OnChange = [&](void*) { ++cambios; };
        ASSERT_TRUE(panel->CargarListaTablaGenerada("COLOR"));
        ventana.show();
        QApplication::setActiveWindow(&ventana);
        TCBLookUpZorq& cb = *panel->LookUp;
        // Qt returns a null line edit for a combo that is not editable, and the lines below
        // dereference it.
        ASSERT_NE(cb.lineEdit(), nullptr);
        cb.lineEdit()->setFocus();
        QApplication::processEvents();

        ASSERT_TRUE(panel->SetPK(3));
        EXPECT_EQ(cb.currentText(), "Azul");
        for (const Paso& p : pasos) {
            SCOPED_TRACE(p.escribir);
            // Selecting all and pressing Backspace empties the box even in the step whose text is
            // empty, where `keyClicks` types nothing.
            cb.lineEdit()->selectAll();
            QTest::keyClick(cb.lineEdit(), Qt::Key_Backspace);
            QTest::keyClicks(cb.lineEdit(), QString::fromUtf8(p.escribir));
            EXPECT_EQ(cb.currentText().toStdString(), p.texto);
            EXPECT_EQ(panel->GetPK(), p.clave);
            // The key and the lists are checked after Enter because that is when an editable Qt
            // combo by default adds the typed text as a new item. Such an item would have no key
            // and would put the two lists out of step.
            QTest::keyClick(cb.lineEdit(), Qt::Key_Return);
            EXPECT_EQ(panel->GetPK(), p.clave);
            EXPECT_EQ(Items(cb), (std::vector<std::string>{"Ninguno", "Azul", "Rojo", "Verde"}));
            EXPECT_EQ(Claves(cb), (std::vector<std::string>{"1", "3", "2", "4"}));
        }
        EXPECT_GT(cambios, 0) << "typing is a change of the selection";
        EXPECT_EQ(panel->toolTip(), cb.currentText()) << "the hint follows the text";

        // Choosing the key of the row still selected puts its text back over
        // the typed one.
        ASSERT_TRUE(panel->SetPK(4));
        cb.lineEdit()->selectAll();
        QTest::keyClicks(cb.lineEdit(), QStringLiteral("Violeta"));
        ASSERT_EQ(panel->GetPK(), 0);
        EXPECT_TRUE(panel->SetPK(4));
        EXPECT_EQ(cb.currentText(), "Verde");
        EXPECT_EQ(panel->GetPK(), 4);
        // A reload keeps the key the text names.
        EXPECT_TRUE(panel->ReCargarLista());
        EXPECT_EQ(panel->GetPK(), 4);
        EXPECT_EQ(cb.count(), cb.PKS().size());
        EXPECT_TRUE(testigo.mensajes.empty());
    }
}

TEST(CBLookUpZorq, DropDownWidensToTheLongestItemAndTheTimerRestoresIt) {
    // The parent is 400 wide and the combo starts at x = 10, so the widest it can get without
    // passing the right edge is 400 - 10 = 390.
    QWidget padre;
    padre.resize(400, 300);
    TCBLookUpZorq cb(&padre);
    cb.move(10, 10);
    const QFontMetrics fm(cb.font());
    const QString largo = QString(60, QLatin1Char('W'));
    struct Caso {
        bool ajuste;
        QStringList items;
        int ancho;
    };
    // The expected width is the text's advance in the combo's own font plus 10. It is computed
    // because it depends on the fonts installed.
    const int texto_largo = fm.horizontalAdvance(QStringLiteral("WWWWWWWWWWWWWWWWWWWWWWWWW")) + 10;
    // These two conditions make the cases meaningful with the font in use: the text must need more
    // than the original 145, and with the 23 for the scroll bar it must still stay below the limit
    // of 390.
    ASSERT_GT(texto_largo, 145);
    ASSERT_LT(texto_largo + 23, 390);
    // The long text is the last of nine, so the measurement has to go through all the items and
    // not just those visible when the list opens.
    const QStringList nueve = {"a", "b", "c", "d", "e", "f", "g", "h", "WWWWWWWWWWWWWWWWWWWWWWWWW"};
    for (const Caso& c : {
             Caso{false, {"WWWWWWWWWWWWWWWWWWWWWWWWW"}, 145},
             Caso{true, {"a", "b"}, 145},  // fits: no change
             Caso{true, {"a", "WWWWWWWWWWWWWWWWWWWWWWWWW"}, texto_largo},
             Caso{true, nueve, texto_largo + 23},  // more than the drop-down count: room for the scroll bar
             Caso{true, {largo}, 390},              // up to the parent's right edge
         }) {
        SCOPED_TRACE(c.items.join(",").toStdString());
        cb.clear();
        cb.addItems(c.items);
        // The same combo serves all the cases, so width and timer are put back by hand. The case
        // with "a" and "b" ends with its timer still running.
        cb.resize(145, 25);
        cb.TimerAncho().SetEnabled(false);
        cb.SetUsarAjusteDeDropDown(c.ajuste);
        cb.AjustarAnchoDesplegable();
        EXPECT_EQ(cb.width(), c.ancho);
        // The timer starts whenever the adjustment is on, even if the width did not have to
        // change.
        EXPECT_EQ(cb.TimerAncho().Enabled(), c.ajuste);
        if (c.ajuste) {
            // The list is closed: the tick restores the width and stops,
            // unless the width never changed.
            cb.RestaurarAncho();
            EXPECT_EQ(cb.width(), 145);
            EXPECT_EQ(cb.AnchoOriginal(), 145);
            EXPECT_EQ(cb.TimerAncho().Enabled(), c.ancho == 145);
        }
    }
}

TEST(CBLookUpZorq, AnExceptionOfTheDropDownHandlerIsShownAndTheListStillDrops) {
    std::vector<std::string> dialogos;
    mirevo_msg::ScopedHandler testigo([&](mirevo_msg::Origin, const std::string& texto, const std::string&,
                                          unsigned flags) {
        // Masking first lets the message carry other flags, such as its buttons, and still
        // requires the error icon.
        EXPECT_EQ(flags & mirevo_msg::MB_ICONERROR, mirevo_msg::MB_ICONERROR);
        dialogos.push_back(texto);
        return mirevo_msg::IDOK;
    });
    TCBLookUpZorq cb;
    cb.addItems({"a", "b"});
    cb.show();
    // Replaces the handler the combo installs at its construction. The exception has to be caught
    // inside `showPopup`; if it escaped, the test would end here and the list would not open.
    cb.OnDropDown = [] { throw std::runtime_error("desplegar"); };
    cb.showPopup();
    EXPECT_EQ(dialogos, std::vector<std::string>{"desplegar"});
    EXPECT_TRUE(cb.view()->isVisible());
    cb.hidePopup();
}

TEST(CBLookUpZorq, OnABaseFormItTakesTheSkinsEditColours) {
    TForm_Tarquen form;
    // Created as a child of the form's panel before the skin is applied, so that `AplicarSkin`
    // finds it there. The panel owns it and deletes it.
    auto* cb = new TCBLookUpZorq(form.PanelFondo);
    form.AplicarSkin();
    EXPECT_EQ(cb->palette().color(QPalette::Base), vcl::ToQColor(Skin.FEdicionColor));
    EXPECT_EQ(cb->palette().color(QPalette::Text), vcl::ToQColor(Skin.FEdicionFontColor));
}

// The dropped-down list is painted in the skin's colours too, not in the
// menus' colours under a skinned box.
TEST(CBLookUpZorq, ItsDroppedDownListTakesTheSkinsColours) {
    for (const bool editable : {false, true}) {
        SCOPED_TRACE(editable ? "editable" : "list only");
        TForm_Tarquen form;  // reads the skin file: the colours are set after it
        // `Skin` is shared by the whole process, so its two colours are kept here and put back at
        // the end of each pass.
        const vcl::TColor antes_fondo = Skin.FEdicionColor;
        const vcl::TColor antes_letra = Skin.FEdicionFontColor;
        // The two colours differ by 16, 192 and 208 in their three bytes, 416 in all. With the
        // tolerance of 60 used below, a pixel of the background cannot be counted as text.
        Skin.FEdicionColor = 0x302010;
        Skin.FEdicionFontColor = 0x40E0E0;
        auto* cb = new TCBLookUpZorq(form.PanelFondo);
        cb->setEditable(editable);
        cb->addItems({"Azul", "Rojo", "Verde"});
        form.AplicarSkin();
        form.show();
        cb->showPopup();
        QApplication::processEvents();
        ASSERT_TRUE(cb->view()->isVisible());
        const QImage lista = cb->view()->grab().toImage();
        const QColor fondo = vcl::ToQColor(Skin.FEdicionColor);
        const QColor letra = vcl::ToQColor(Skin.FEdicionFontColor);
        // Adds the differences of the three channels: 0 for the same colour, up to 765 between
        // black and white.
        const auto distancia = [](QRgb p, const QColor& c) {
            return std::abs(qRed(p) - c.red()) + std::abs(qGreen(p) - c.green()) + std::abs(qBlue(p) - c.blue());
        };
        int de_fondo = 0;
        int de_letra = 0;
        for (int y = 0; y < lista.height(); ++y) {
            for (int x = 0; x < lista.width(); ++x) {
                const QRgb p = lista.pixel(x, y);
                de_fondo += distancia(p, fondo) == 0 ? 1 : 0;
                // The edges of smoothed letters are blends of text and background, so near colours
                // count as text, while the background has to match exactly.
                de_letra += distancia(p, letra) < 60 ? 1 : 0;
            }
        }
        // A third is enough, because the letters and a highlighted row may cover part of the list
        // in other colours.
        EXPECT_GT(de_fondo, lista.width() * lista.height() / 3) << "the list's ground";
        EXPECT_GT(de_letra, 20) << "the items' text";
        cb->hidePopup();
        Skin.FEdicionColor = antes_fondo;
        Skin.FEdicionFontColor = antes_letra;
    }
}

}  // namespace
