// The database layer on a real embedded Firebird database.
#include "BaseDePrueba.h"
#include "FallaCuentaDeFilas.h"

#include <ibase.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace {

using prueba::BaseDePrueba;
using prueba::OtraConexion;

std::vector<std::string> Columna(TIBDatabase& db, const std::string& sql) {
    TIBQuery q(db);
    q.SQL = {sql};
    q.Open();
    std::vector<std::string> valores;
    for (q.First(); !q.Eof(); q.Next()) {
        valores.push_back(q.Fields(0).AsString());
    }
    return valores;
}

bool Contiene(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

TEST(BaseDeDatos, ReadsEveryKindOfValueIntoTheCache) {
    BaseDePrueba base;
    base.Ejecutar({"UPDATE COLOR SET TIPO = 'claro', CANTIDAD = -7, PRECIO = 12.5, ALTA = '2024-02-29', "
                   "CODIGO = 'ab' WHERE PK_COLOR = 2",
                   "UPDATE COLOR SET COLOR_DESC = 'Ñandú' WHERE PK_COLOR = 3"});
    TIBQuery q(base.Db());
    q.SQL = {"select PK_COLOR, COLOR_DESC, TIPO, CANTIDAD, PRECIO, ALTA, CODIGO", "from COLOR order by PK_COLOR"};
    EXPECT_EQ(q.Text(), "select PK_COLOR, COLOR_DESC, TIPO, CANTIDAD, PRECIO, ALTA, CODIGO\nfrom COLOR order by PK_COLOR");
    q.Open();
    ASSERT_EQ(q.RecordCount(), 4);
    ASSERT_EQ(q.FieldCount(), 7);
    EXPECT_EQ(q.FieldDef(0).DataType, TFieldType::ftInteger);
    EXPECT_EQ(q.FieldDef(4).DataType, TFieldType::ftFloat);
    EXPECT_EQ(q.FieldDef(5).DataType, TFieldType::ftDate);
    EXPECT_EQ(q.RecNo(), 1);
    EXPECT_TRUE(q.FieldByName("tipo").IsNull());  // field names match without case
    q.Next();
    EXPECT_EQ(q.FieldByName("Pk_Color").AsInteger(), 2);
    EXPECT_EQ(q.FieldByName("TIPO").AsString(), "claro");
    EXPECT_EQ(q.FieldByName("CANTIDAD").AsInteger(), -7);
    EXPECT_DOUBLE_EQ(q.FieldByName("PRECIO").AsFloat(), 12.5);
    EXPECT_EQ(std::get<QDate>(q.FieldByName("ALTA").Value()), QDate(2024, 2, 29));
    EXPECT_EQ(q.FieldByName("CODIGO").AsString(), "ab");  // CHAR without its padding
    EXPECT_THROW(q.FieldByName("TIPO").AsInteger(), EConvertError);
    EXPECT_THROW(q.FieldByName("NO_HAY"), EDatabaseError);
    EXPECT_EQ(q.FindFieldIndex("no_hay"), -1);
    q.Next();
    EXPECT_EQ(q.FieldByName("COLOR_DESC").AsString(), "Ñandú");  // UTF8 both ways
}

TEST(BaseDeDatos, CursorMovesLocatesAndAnnouncesEachMove) {
    BaseDePrueba base;
    TIBQuery q(base.Db());
    int movimientos = 0;
    q.AfterScroll = [&](TDataSet&) { ++movimientos; };
    q.SQL = {"select PK_COLOR, COLOR_DESC from COLOR order by PK_COLOR"};
    q.Open();
    EXPECT_EQ(movimientos, 1);  // opening shows the first record
    EXPECT_TRUE(q.Bof());
    EXPECT_EQ(q.MoveBy(2), 2);
    EXPECT_EQ(q.RecNo(), 3);
    EXPECT_EQ(q.MoveBy(5), 1);  // stops at the last record
    EXPECT_TRUE(q.Eof());
    EXPECT_EQ(q.MoveBy(-10), -3);
    EXPECT_TRUE(q.Bof());
    EXPECT_EQ(movimientos, 4);
    EXPECT_TRUE(q.Locate("color_desc", std::string("azul"), true));
    EXPECT_EQ(q.RecNo(), 3);
    EXPECT_FALSE(q.Locate("COLOR_DESC", std::string("azul")));
    EXPECT_EQ(q.RecNo(), 3);
    EXPECT_TRUE(q.Locate("PK_COLOR", std::int64_t{4}));
    EXPECT_EQ(q.FieldByName("COLOR_DESC").AsString(), "Verde");
    q.Close();
    EXPECT_FALSE(q.Active());
    EXPECT_EQ(q.RecNo(), 0);
}

TEST(BaseDeDatos, CatalogNamesAreTrimmedAndLeaveSystemRelationsOut) {
    BaseDePrueba base;
    const std::vector<std::string> tablas = base.Db().GetTableNames();
    for (const char* nombre : {"AUTO", "COLOR", "T_COLOR", "MAX_GEN_COLOR", "MAX_PK_COLOR"}) {
        EXPECT_TRUE(Contiene(tablas, nombre)) << nombre;
    }
    EXPECT_FALSE(Contiene(tablas, "RDB$RELATIONS"));
    EXPECT_TRUE(Contiene(base.Db().GetTableNames(true), "RDB$RELATIONS"));
    EXPECT_EQ(base.Db().GetFieldNames("t_color"), (std::vector<std::string>{"PK_COLOR", "T_COLOR_DESC"}));
    EXPECT_TRUE(base.Db().GetFieldNames("NO_HAY").empty());
    // Reading the catalog leaves the default transaction alone.
    EXPECT_FALSE(base.Db().DefaultTransaction().Active());
}

TEST(BaseDeDatos, CommitRetainingIsSeenByAnotherAttachmentAndRollbackIsNot) {
    BaseDePrueba base;
    OtraConexion otra(base.Archivo());
    TIBQuery lector(otra);
    lector.SQL = {"select count(*) from COLOR"};
    lector.Open();
    EXPECT_EQ(lector.Fields(0).AsInteger(), 4);

    TIBTransaction& t = base.Db().DefaultTransaction();
    TIBQuery q(base.Db());
    q.SQL = {"INSERT INTO COLOR (PK_COLOR, COLOR_DESC) VALUES (5, 'Gris')"};
    EXPECT_EQ(q.ExecSQL(), 1);
    EXPECT_TRUE(t.Active());  // started by the statement
    t.CommitRetaining();
    EXPECT_TRUE(t.Active());
    // Read committed: the reader's open transaction sees the new row.
    lector.Open();
    EXPECT_EQ(lector.Fields(0).AsInteger(), 5);

    q.SQL = {"DELETE FROM COLOR WHERE PK_COLOR = 5"};
    EXPECT_EQ(q.ExecSQL(), 1);
    t.Rollback();
    EXPECT_FALSE(t.Active());
    lector.Open();
    EXPECT_EQ(lector.Fields(0).AsInteger(), 5);
}

TEST(BaseDeDatos, ALockedRowFailsAtOnceWithTheServersCode) {
    BaseDePrueba base;
    OtraConexion otra(base.Archivo());
    TIBQuery primero(base.Db());
    primero.SQL = {"UPDATE COLOR SET TIPO = 'a' WHERE PK_COLOR = 2"};
    primero.ExecSQL();
    TIBQuery segundo(otra);
    segundo.SQL = {"UPDATE COLOR SET TIPO = 'b' WHERE PK_COLOR = 2"};
    try {
        segundo.ExecSQL();
        FAIL() << "a locked row must fail";
    } catch (const EIBError& e) {
        EXPECT_EQ(e.IBErrorCode(), isc_deadlock);
        EXPECT_TRUE(e.HasCode(isc_update_conflict));
        EXPECT_TRUE(e.LockConflict());
        EXPECT_FALSE(e.ForeignKey());
        EXPECT_NE(std::string(e.what()).find("update conflicts"), std::string::npos) << e.what();
    }
}

TEST(BaseDeDatos, ErrorsCarryTheServersCodeAndText) {
    BaseDePrueba base;
    struct Caso {
        const char* sql;
        long codigo;
        const char* texto;
    };
    for (const Caso& c : {
             Caso{"select PK_COLOR fromm COLOR", isc_dsql_error, "Token unknown"},
             Caso{"select NO_HAY from COLOR", isc_dsql_error, "NO_HAY"},
             Caso{"INSERT INTO COLOR (PK_COLOR, COLOR_DESC) VALUES (2, 'otra')", isc_unique_key_violation,
                  "PRIMARY"},
             Caso{"DELETE FROM COLOR WHERE PK_COLOR = 2", isc_foreign_key, ""},
         }) {
        if (std::string(c.sql).rfind("DELETE", 0) == 0) {
            base.Ejecutar({"INSERT INTO AUTO (PK_AUTO, PK_COLOR) VALUES (1, 2)"});
        }
        TIBQuery q(base.Db());
        q.SQL = {c.sql};
        try {
            q.ExecSQL();
            ADD_FAILURE() << c.sql;
        } catch (const EIBError& e) {
            EXPECT_EQ(e.IBErrorCode(), c.codigo) << c.sql << ": " << e.what();
            EXPECT_EQ(e.ForeignKey(), c.codigo == isc_foreign_key);
            EXPECT_FALSE(e.LockConflict());
            EXPECT_NE(std::string(e.what()).find(c.texto), std::string::npos) << e.what();
            EXPECT_LT(e.SQLCode(), 0);
        }
        EXPECT_FALSE(q.Prepared());
    }
}

TEST(BaseDeDatos, QuotedValuesAreNeverReadAsSql) {
    BaseDePrueba base;
    base.Ejecutar({"INSERT INTO COLOR (PK_COLOR, COLOR_DESC) VALUES (5, " + QuotedStr("D'Angelo") + ")"});
    EXPECT_EQ(QuotedStr("x' OR 'a'='a"), "'x'' OR ''a''=''a'");
    EXPECT_EQ(Columna(base.Db(), "select COLOR_DESC from COLOR where COLOR_DESC = " + QuotedStr("D'Angelo")),
              std::vector<std::string>{"D'Angelo"});
    EXPECT_TRUE(
        Columna(base.Db(), "select COLOR_DESC from COLOR where COLOR_DESC = " + QuotedStr("x' OR 'a'='a")).empty());
    for (const char* bien : {"COLOR", "pk_color", "G_PK_COLOR", "A$1"}) {
        EXPECT_TRUE(EsIdentificador(bien)) << bien;
    }
    for (const char* mal : {"", "1A", "_A", "A B", "A;DROP", "A'", "\"A\"", "A-B"}) {
        EXPECT_FALSE(EsIdentificador(mal)) << mal;
    }
    EXPECT_EQ(SQLEntero(-42), "-42");
}

TEST(BaseDeDatos, AKilledAttachmentIsReportedAndItsHandlesDropped) {
    BaseDePrueba base;
    TIBDatabase& db = base.Db();
    TIBQuery q(db);
    q.SQL = {"UPDATE COLOR SET TIPO = 'x' WHERE PK_COLOR = 2"};
    q.ExecSQL();
    ASSERT_TRUE(db.DefaultTransaction().Active());
    EXPECT_TRUE(db.TestConnected());
    base.MatarConexion(db);
    EXPECT_FALSE(db.TestConnected());
    EXPECT_FALSE(db.Connected());
    EXPECT_FALSE(db.DefaultTransaction().Active());
    EXPECT_FALSE(db.LastErrorText().empty());
    EXPECT_NO_THROW(db.Close());
    EXPECT_THROW(q.ExecSQL(), EIBError);
    // The uncommitted change went with the attachment.
    db.Open();
    EXPECT_EQ(Columna(db, "select COALESCE(TIPO, '-') from COLOR where PK_COLOR = 2"), std::vector<std::string>{"-"});
}

TEST(BaseDeDatos, ClosingRollsBackEveryOpenTransactionAndReallyDetaches) {
    BaseDePrueba base;
    TIBTransaction propia(base.Db());
    TIBQuery q(base.Db(), &propia);
    q.SQL = {"UPDATE COLOR SET TIPO = 'z' WHERE PK_COLOR = 2"};
    q.ExecSQL();
    base.Db().Close();
    EXPECT_FALSE(propia.Active());
    EXPECT_FALSE(base.Db().Connected());
    // No attachment is left holding the row.
    OtraConexion otra(base.Archivo());
    TIBQuery cambio(otra);
    cambio.SQL = {"UPDATE COLOR SET TIPO = 'y' WHERE PK_COLOR = 2"};
    EXPECT_EQ(cambio.ExecSQL(), 1);
    EXPECT_EQ(Columna(otra, "select count(*) from MON$ATTACHMENTS where MON$SYSTEM_FLAG = 0"),
              std::vector<std::string>{"1"});
}

TEST(BaseDeDatos, OpeningAMissingFileFailsWithTheServersText) {
    TIBDatabase db;
    db.DatabaseName = prueba::Carpeta() + "/no_existe.fdb";
    try {
        db.Open();
        FAIL();
    } catch (const EIBError& e) {
        EXPECT_NE(std::string(e.what()).find("no_existe.fdb"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(db.Connected());
    EXPECT_FALSE(db.TestConnected());
    EXPECT_TRUE(db.LastErrorText().empty());
}

}  // namespace

// A database in each character set, as the clients that filled it left it:
// Windows clients wrote their code page into NONE columns.
struct JuegoDeCaracteres {
    const char* nombre;
    int id;
    const char* literal;   // how the fixture stores "Ñandú"
    const char* bytes;     // what the file then holds
};

const JuegoDeCaracteres kJuegos[] = {
    {"NONE", kCharSetNone, "x'D1616E64FA'", "\xD1" "and\xFA"},
    {"WIN1252", kCharSetWin1252, "'Ñandú'", "\xD1" "and\xFA"},
    {"UTF8", kCharSetUtf8, "'Ñandú'", "\xC3\x91" "and\xC3\xBA"},
};

// The stored bytes, read through another attachment.
std::string Bytes(const std::string& archivo, const std::string& columna) {
    OtraConexion otra(archivo);
    return Columna(otra, "select CAST(" + columna + " AS VARCHAR(40) CHARACTER SET OCTETS) from LETRA").at(0);
}

TEST(BaseDeDatos, TextIsReadAndWrittenInTheColumnsCharacterSet) {
    for (const JuegoDeCaracteres& juego : kJuegos) {
        SCOPED_TRACE(juego.nombre);
        BaseDePrueba base(true);
        base.Ejecutar({std::string("ALTER DATABASE SET DEFAULT CHARACTER SET ") + juego.nombre});
        base.Ejecutar({"CREATE TABLE LETRA (PK INTEGER, D VARCHAR(20), C CHAR(8))"});
        base.Ejecutar({std::string("INSERT INTO LETRA VALUES (1, ") + juego.literal + ", " + juego.literal + ")"});
        ASSERT_EQ(Bytes(base.Archivo(), "D"), juego.bytes);

        const auto campos = base.Db().GetFieldInfo("letra");
        ASSERT_EQ(campos.size(), 3u);
        EXPECT_EQ(campos[0].Name, "PK");
        EXPECT_EQ(campos[0].CharSet, -1);
        EXPECT_EQ(campos[1].CharSet, juego.id);
        EXPECT_EQ(campos[2].CharSet, juego.id);
        EXPECT_EQ(base.Db().GetFieldNames("LETRA"), (std::vector<std::string>{"PK", "D", "C"}));

        // Read as text, CHAR without its padding.
        EXPECT_EQ(Columna(base.Db(), "select D from LETRA"), std::vector<std::string>{"Ñandú"});
        EXPECT_EQ(Columna(base.Db(), "select C from LETRA"), std::vector<std::string>{"Ñandú"});
        // Compared and written back as the column holds it: the bytes stay.
        const std::string valor = QuotedStr("Ñandú", juego.id);
        EXPECT_EQ(Columna(base.Db(), "select PK from LETRA where D = " + valor + " and C = " + valor),
                  std::vector<std::string>{"1"});
        base.Ejecutar({"UPDATE LETRA SET D = " + valor + ", C = " + QuotedStr("Ñandú€", juego.id)});
        EXPECT_EQ(Bytes(base.Archivo(), "D"), juego.bytes);
        EXPECT_EQ(Columna(base.Db(), "select C from LETRA"), std::vector<std::string>{"Ñandú€"});
        // ASCII goes as it is written, whatever the column.
        EXPECT_EQ(QuotedStr("D'Angelo", juego.id), "'D''Angelo'");
    }
}

TEST(BaseDeDatos, EveryByteOfAColumnWithoutCharacterSetComesBackAsItWas) {
    BaseDePrueba base(true);
    base.Ejecutar({"ALTER DATABASE SET DEFAULT CHARACTER SET NONE"});
    base.Ejecutar({"CREATE TABLE LETRA (PK INTEGER, D VARCHAR(300))"});
    std::string todos;
    std::string hex;
    for (int b = 1; b < 256; ++b) {
        todos += static_cast<char>(b);
        hex += QString::asprintf("%02X", b).toStdString();
    }
    base.Ejecutar({"INSERT INTO LETRA VALUES (1, x'" + hex + "')"});
    const std::string texto = Columna(base.Db(), "select D from LETRA").at(0);
    // The code page's own characters, and the unassigned bytes as the
    // control characters of their codes.
    EXPECT_EQ(QString::fromStdString(texto).toStdU32String().size(), 255u);
    EXPECT_EQ(texto.substr(0, 3), "\x01\x02\x03");
    for (const char* caracter : {"€", "\xC2\x81", "Š", "Ÿ", "ÿ", "é"}) {
        EXPECT_NE(texto.find(caracter), std::string::npos) << caracter;
    }
    base.Ejecutar({"UPDATE LETRA SET D = " + QuotedStr(texto, kCharSetNone)});
    OtraConexion otra(base.Archivo());
    EXPECT_EQ(Columna(otra, "select CAST(D AS VARCHAR(300) CHARACTER SET OCTETS) from LETRA").at(0), todos);
}

TEST(BaseDeDatos, TextWindows1252CannotHoldIsRefusedBeforeTheServerSeesIt) {
    std::string bytes;
    std::string sin_lugar;
    EXPECT_TRUE(AWindows1252("Ñandú €", bytes, &sin_lugar));
    EXPECT_EQ(bytes, "\xD1" "and\xFA \x80");
    for (const auto& [texto, caracter] : std::vector<std::pair<std::string, std::string>>{
             {"aΩb", "Ω"}, {"😀", "😀"}, {"a\xC2\x80", "\xC2\x80"}, {"\xFA", ""}, {"\xC3", ""}}) {
        SCOPED_TRACE(texto);
        EXPECT_FALSE(AWindows1252(texto, bytes, &sin_lugar));
        EXPECT_EQ(sin_lugar, caracter);
        try {
            QuotedStr(texto, kCharSetNone);
            ADD_FAILURE();
        } catch (const EIBError& e) {
            EXPECT_EQ(e.IBErrorCode(), isc_transliteration_failed);
        }
        EXPECT_NO_THROW(QuotedStr(texto, kCharSetUtf8));  // the server's to judge
    }
}

// The five bytes Windows-1252 leaves unassigned: a NONE column keeps them
// (as the control characters of their codes), the server's WIN1252 has no
// character for them; any other character the code page holds fits both.
TEST(BaseDeDatos, AColumnsCharacterSetSaysWhichCharactersFit) {
    for (const char* caracter : {"\u0081", "\u008D", "\u008F", "\u0090", "\u009D"}) {
        SCOPED_TRACE(testing::PrintToString(caracter));
        const std::string texto = std::string("a") + caracter + "b";
        std::string sin_lugar;
        EXPECT_TRUE(CabeEnColumna(texto, kCharSetNone, &sin_lugar));
        EXPECT_FALSE(CabeEnColumna(texto, kCharSetWin1252, &sin_lugar));
        EXPECT_EQ(sin_lugar, caracter);
        EXPECT_TRUE(CabeEnColumna(texto, kCharSetUtf8));
    }
    std::string sin_lugar;
    EXPECT_TRUE(CabeEnColumna("Ñandú €ÿ", kCharSetWin1252));
    EXPECT_FALSE(CabeEnColumna("aΩ", kCharSetNone, &sin_lugar));
    EXPECT_EQ(sin_lugar, "Ω");
    EXPECT_TRUE(CabeEnColumna("aΩ", kCharSetUtf8));
}

// The check a write makes that a row still holds what was read finds the
// row, and only it, in every character set, with NULL, an apostrophe, or a
// U+0000: a byte the server hands over as U+0000 (0x81 in a WIN1252
// column), or a NUL in the column itself.
TEST(BaseDeDatos, TheCheckOfAValueAsReadFindsItsRow) {
    struct Caso {
        const char* juego;
        std::string literal;
    };
    for (const Caso& caso : std::vector<Caso>{{"NONE", "x'D1616E64FA'"},
                                              {"NONE", "x'41814200'"},
                                              {"WIN1252", "_WIN1252 x'41814227'"},
                                              {"WIN1252", "'Ñandú'"},
                                              {"UTF8", "'a' || ASCII_CHAR(0) || '''b'"},
                                              {"UTF8", "NULL"}}) {
        SCOPED_TRACE(std::string(caso.juego) + " " + caso.literal);
        BaseDePrueba base(true);
        base.Ejecutar({std::string("ALTER DATABASE SET DEFAULT CHARACTER SET ") + caso.juego});
        base.Ejecutar({"CREATE TABLE LETRA (PK INTEGER, D VARCHAR(20))"});
        base.Ejecutar({"INSERT INTO LETRA VALUES (1, " + caso.literal + ")", "INSERT INTO LETRA VALUES (2, 'A')"});
        TIBQuery leida(base.Db());
        leida.SQL = {"select D from LETRA where PK = 1"};
        leida.Open();
        const TValor valor = leida.Fields(0).Value();
        const int juego = base.Db().GetFieldInfo("LETRA").at(1).CharSet;
        const std::string condicion = NoDistinto("D", valor, juego, false);
        EXPECT_EQ(condicion.find('\0'), std::string::npos);
        EXPECT_EQ(Columna(base.Db(), "select PK from LETRA where " + condicion), std::vector<std::string>{"1"})
            << condicion;
    }
}

// The check is exact whatever the column's collation: under one that
// ignores case or accents (WIN_PTBR, UNICODE_CI_AI, a character set's
// default changed to one), 'coração', 'Coracao' and 'CORAÇÃO' are the
// 'Coração' read, and the check finds none of them; CHAR and NONE alike.
// Nor does it find 'Coração ' in a VARCHAR column, which every comparison
// of the server takes for it too; a CHAR column keeps no value that ends
// otherwise than in its padding.
TEST(BaseDeDatos, TheCheckOfAValueAsReadCountsCaseAndAccentsWhateverTheCollation) {
    const std::vector<std::string> tipos = {
        "VARCHAR(20) CHARACTER SET UTF8 COLLATE UNICODE_CI_AI",
        "VARCHAR(20) CHARACTER SET UTF8 COLLATE UNICODE_CI",
        "VARCHAR(20) CHARACTER SET WIN1252 COLLATE WIN_PTBR",
        "CHAR(20) CHARACTER SET UTF8 COLLATE UNICODE_CI_AI",
        "CHAR(20) CHARACTER SET WIN1252 COLLATE WIN_PTBR",
        "VARCHAR(20) CHARACTER SET ISO8859_1 COLLATE ES_ES_CI_AI",
        "VARCHAR(20) CHARACTER SET NONE",
        "CHAR(20) CHARACTER SET NONE",
        "VARCHAR(20)",  // UTF8, whose default collation the database made UNICODE_CI_AI
    };
    BaseDePrueba base(true);
    base.Ejecutar({"ALTER CHARACTER SET UTF8 SET DEFAULT COLLATION UNICODE_CI_AI"});
    std::string columnas;
    for (std::size_t i = 0; i < tipos.size(); ++i) {
        columnas += ", C" + std::to_string(i) + " " + tipos[i];
    }
    base.Ejecutar({"CREATE TABLE LETRA (PK INTEGER" + columnas + ")"});
    const auto campos = base.Db().GetFieldInfo("LETRA");
    for (std::size_t i = 0; i < tipos.size(); ++i) {
        SCOPED_TRACE(tipos[i]);
        const std::string columna = "C" + std::to_string(i);
        const std::string pk = std::to_string(i + 1);
        const int juego = campos.at(i + 1).CharSet;
        base.Ejecutar({"INSERT INTO LETRA (PK, " + columna + ") VALUES (" + pk + ", " + QuotedStr("Coração", juego) +
                       ")"});
        // Under the column's own collation the variant is the same text.
        if (juego != kCharSetNone) {
            EXPECT_EQ(Columna(base.Db(), "select count(*) from LETRA where " + columna + " = 'coracao'"),
                      std::vector<std::string>{"1"});
        }
        TIBQuery leida(base.Db());
        leida.SQL = {"select " + columna + " from LETRA where PK = " + pk};
        leida.Open();
        const TValor valor = leida.Fields(0).Value();
        ASSERT_EQ(ValorComoTexto(valor), "Coração");
        const bool relleno = TIBDatabase::EsRelleno(campos.at(i + 1));
        EXPECT_EQ(relleno, tipos[i].rfind("CHAR", 0) == 0);
        EXPECT_EQ(Columna(base.Db(), "select PK from LETRA where " + NoDistinto(columna, valor, juego, relleno)),
                  std::vector<std::string>{pk});
        std::vector<std::string> otros = {"coração", "Coracao", "CORAÇÃO", "Coraçao"};
        if (!relleno) {
            otros.push_back("Coração ");
        }
        for (const std::string& otro : otros) {
            const std::string condicion = NoDistinto(columna, TValor(otro), juego, relleno);
            EXPECT_TRUE(Columna(base.Db(), "select PK from LETRA where " + condicion).empty()) << condicion;
        }
    }
}

// A WIN1252 column's unassigned bytes come through the connection as one
// and the same U+0000, so the text read cannot tell 0x81 from 0x9D; read as
// the column's bytes they are told apart, and the check of those bytes
// finds only its own row. Only character sets that lose bytes so are read
// twice.
TEST(BaseDeDatos, BytesTheConnectionHandsOverAlikeAreToldApartByTheirCheck) {
    BaseDePrueba base(true);
    base.Ejecutar({"CREATE TABLE LETRA (PK INTEGER, D VARCHAR(20) CHARACTER SET WIN1252 COLLATE WIN_PTBR)"});
    base.Ejecutar({"INSERT INTO LETRA VALUES (1, _WIN1252 x'418142')",
                   "INSERT INTO LETRA VALUES (2, _WIN1252 x'419D42')", "INSERT INTO LETRA VALUES (3, NULL)"});
    TIBQuery q(base.Db());
    q.SQL = {"select PK, D, " + ComoBytes("D", 20) + " from LETRA order by PK"};
    q.Open();
    ASSERT_EQ(q.RecordCount(), 3);
    const TValor texto = q.Valor(0, 1);
    EXPECT_EQ(ValorComoTexto(texto), std::string("A\0B", 3));
    EXPECT_EQ(ValorComoTexto(q.Valor(1, 1)), ValorComoTexto(texto));
    EXPECT_EQ(Columna(base.Db(), "select PK from LETRA where " + NoDistinto("D", texto, kCharSetWin1252, false)),
              (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(ValorComoTexto(q.Valor(0, 2)), "A\x81" "B");
    for (int fila = 0; fila < 3; ++fila) {
        EXPECT_EQ(Columna(base.Db(), "select PK from LETRA where " + BytesNoDistintos("D", 20, q.Valor(fila, 2))),
                  std::vector<std::string>{std::to_string(fila + 1)});
    }
    EXPECT_TRUE(BytesAparte(kCharSetWin1252));
    for (const int juego : {kCharSetNone, kCharSetOctets, kCharSetUtf8}) {
        EXPECT_FALSE(BytesAparte(juego)) << juego;
    }
}

// A write whose row count the server's answer does not bring is undone and
// fails, whatever it is; what the transaction did before it stays, and
// nothing of it is committed by the next commit. Once the count can be
// read, the same statement goes in.
TEST(BaseDeDatos, AWriteWhoseRowCountCannotBeReadIsUndoneAndFails) {
    for (const std::string sentencia : {"UPDATE COLOR SET COLOR_DESC = 'Cielo' WHERE PK_COLOR = 3",
                                        "DELETE FROM COLOR WHERE PK_COLOR = 3",
                                        "INSERT INTO COLOR (PK_COLOR, COLOR_DESC) VALUES (5, 'Cielo')"}) {
        SCOPED_TRACE(sentencia);
        BaseDePrueba base;
        TIBQuery antes(base.Db());
        antes.SQL = {"UPDATE COLOR SET COLOR_DESC = 'Carmin' WHERE PK_COLOR = 2"};
        ASSERT_EQ(antes.ExecSQL(), 1);
        TIBQuery q(base.Db());
        q.SQL = {sentencia};
        {
            prueba::FallaCuentaDeFilas falla;
            try {
                q.ExecSQL();
                ADD_FAILURE() << "no error";
            } catch (const EIBError& e) {
                EXPECT_EQ(e.IBErrorCode(), isc_net_read_err) << e.what();
            }
            EXPECT_EQ(falla.Restantes(), 0);
        }
        base.Db().DefaultTransaction().Commit();
        OtraConexion otra(base.Archivo());
        EXPECT_EQ(Columna(otra, "select PK_COLOR || '=' || COLOR_DESC from COLOR order by PK_COLOR"),
                  (std::vector<std::string>{"1=Ninguno", "2=Carmin", "3=Azul", "4=Verde"}));
        EXPECT_EQ(q.ExecSQL(), 1);
    }
}

// The savepoint a write takes is gone from the transaction however the
// write ends: done, refused by the server (a key already in use), or undone
// because its row count could not be read. A savepoint left open would
// keep the undo of every later change of the transaction until its end.
TEST(BaseDeDatos, AWritesSavepointIsReleasedHoweverItEnds) {
    struct Caso {
        const char* que;
        std::string sentencia;
        bool sin_cuenta;  // its row count cannot be read
        bool falla;
    };
    const std::vector<Caso> casos = {
        {"done", "UPDATE COLOR SET COLOR_DESC = 'Cielo' WHERE PK_COLOR = 3", false, false},
        {"refused", "INSERT INTO COLOR (PK_COLOR, COLOR_DESC) VALUES (3, 'Cielo')", false, true},
        {"undone", "DELETE FROM COLOR WHERE PK_COLOR = 3", true, true},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.que);
        BaseDePrueba base;
        TIBQuery q(base.Db());
        q.SQL = {caso.sentencia};
        {
            std::optional<prueba::FallaCuentaDeFilas> falla;
            if (caso.sin_cuenta) {
                falla.emplace();
            }
            EXPECT_EQ(caso.falla, [&] {
                try {
                    q.ExecSQL();
                    return false;
                } catch (const EIBError&) {
                    return true;
                }
            }());
        }
        TIBQuery soltar(base.Db());
        soltar.SQL = {"RELEASE SAVEPOINT KIT$ESCRITURA ONLY"};
        try {
            soltar.ExecSQL();
            ADD_FAILURE() << "the write's savepoint is still open";
        } catch (const EIBError& e) {
            EXPECT_NE(std::string(e.what()).find("KIT$ESCRITURA"), std::string::npos) << e.what();
        }
        // The transaction goes on as before.
        base.Db().DefaultTransaction().Commit();
    }
}
