// What the two lookup-table editors share: the table they maintain, their
// three states, the statements they write (with the table's generator and
// "Max_" views), the grid's query and the grid itself. The windows differ in
// their frame, buttons and keys only.
//
// Every text value goes into a statement quoted with its apostrophes doubled
// (as Windows-1252 bytes for a column of character set NONE) and every key as
// an integer, so a description is stored exactly as typed, in its composed
// form (NFC); a value holding a NUL, or a character the column's code page
// cannot hold, is refused. The table and column names are the
// catalog's own plain names, and the key and description columns of the
// types the statements and their checks need, all checked before the first
// statement names them.
#pragma once

#include "TabulacionSimpleEscritura.h"
#include "db/DataSetModel.h"
#include "db/IBDatabase.h"
#include "db/IBQuery.h"
#include "db/IBTransaction.h"

#include <QString>
#include <QTableView>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QWidget;

// Called by the editors after each INSERT, UPDATE or DELETE, with the query
// whose text still holds the statement.
using TOnExecSQL = std::function<void(void* sender, TIBQuery& Query)>;

// Descriptions as the editors store them: the ASCII letters and the accented
// Latin-1 small letters (à to þ, but not ÷) in capitals, on characters.
std::string MayusculasLatin1(const std::string& texto);
// Without the blanks (code 32 only) at both ends.
std::string SinBlancosEnExtremos(const std::string& texto);
// Without the characters of codes 0 to 32 at both ends.
std::string SinControlesEnExtremos(const std::string& texto);
// The first `caracteres` characters (not bytes) of a UTF-8 text.
std::string CortarCaracteres(const std::string& texto, std::size_t caracteres);
// The text with its accented letters composed (NFC): "a" followed by a
// combining tilde, as some keyboards and pastes give it, becomes "ã", so it
// is compared and stored as the same text typed the usual way.
std::string FormaCompuesta(const std::string& texto);
QString FormaCompuesta(const QString& texto);
// Every other way to write each character of the composed text that has
// one, paired with the character: ("e" + U+0301, "é"), and for "ệ" also
// "ê" + U+0323 and "ẹ" + U+0302. Replacing them in this order, longest
// first, turns any mix of forms of the text into its composed form.
std::vector<std::pair<std::string, std::string>> EscriturasEquivalentes(const std::string& texto);
// The longest description a lookup table keeps.
inline constexpr std::size_t kLargoDescripcion = 80;

// A connection found dead: told once, in the detail dialog, as "Base De
// Datos no Conectada" with the server's reason (and on standard error with
// `quien`).
void AvisarConexionPerdida(const std::string& quien, const std::string& motivo);
// What a lookup table's column must hold: anything, a key (whole numbers
// of 64 bits at most) or a description (text, CHAR or VARCHAR, that can be
// written: not COMPUTED BY).
enum class TTipoPedido { Cualquiera, Clave, Descripcion };
struct TCampoPedido {
    std::string nombre;
    TTipoPedido tipo = TTipoPedido::Cualquiera;
};
// Whether the table and the columns are the catalog's own plain names and
// each column of the type asked. The first that is not is told in the
// simple message box ("No Existe la Tabla %s", "No Existe el Campo %s", or
// the column with its type and the type expected). A catalog that cannot
// be read is told with the server's reason: as a lost connection when the
// connection is dead (the database is then closed), else as "Error al
// seleccionar". `columnas`, when given, receives the catalog's description
// of each column.
bool NombresEnCatalogo(TIBDatabase& db, const std::string& tabla, const std::vector<TCampoPedido>& campos,
                       std::vector<TIBDatabase::TFieldInfo>* columnas = nullptr);
// The table, key and description names the catalog last confirmed, so each
// set of names is asked of it once, with the description column's length.
class TNombresVerificados {
public:
    // NombresEnCatalogo for these names (the key an integer, the
    // description text that can be written), and the key's generator
    // G_<key>, when there is one, counting up ("El generador %s no es
    // creciente ..."), unless they were the last confirmed.
    bool Verificar(TIBDatabase& db, const std::string& tabla, const std::string& pk, const std::string& descripcion);
    // The character set of the description column last confirmed.
    int JuegoDescripcion() const { return descripcion_.CharSet; }
    // The characters a stored description keeps: kLargoDescripcion, or the
    // confirmed column's own length when that is shorter.
    std::size_t Largo() const {
        return descripcion_.Length > 0 && static_cast<std::size_t>(descripcion_.Length) < kLargoDescripcion
                   ? static_cast<std::size_t>(descripcion_.Length)
                   : kLargoDescripcion;
    }
    // The confirmed description column's declared length in characters.
    int Caracteres() const { return descripcion_.Length; }
    // Whether the confirmed description column pads its values (CHAR).
    bool Relleno() const { return TIBDatabase::EsRelleno(descripcion_); }

private:
    std::vector<std::string> confirmados_;
    TIBDatabase::TFieldInfo descripcion_{"", kCharSetUtf8, 0, TIBDatabase::kTipoVarchar};
};
// Whether a value can go into a statement: one holding a NUL, which would
// end the statement's text where it stands, is told in the error dialog
// ("Parámetro inválido"; `quien` and the reason on standard error).
bool ValorSinNulos(const std::string& valor, const std::string& quien);
// ValorSinNulos, and a character the column of that character set cannot
// hold (CabeEnColumna) is told the same way, with the character, before
// any statement could store it as something else or fail on it.
bool ValorAdmitido(const std::string& valor, int charSet, const std::string& quien);

// A data grid over a data set that keeps its current row and the data set's
// current record in step, both ways.
class TGrillaDataSet : public QTableView {
public:
    explicit TGrillaDataSet(QWidget* parent = nullptr);
    void SetDataSet(TDataSet* dataset);
    TDataSetModel& Modelo() { return *modelo_; }

private:
    void MostrarRegistro();

    TDataSetModel* modelo_;
    bool moviendo_ = false;
};

class TTabulacionSimpleDatos {
public:
    // `ventana` is the editor: the sender of OnExecSQL and the parent of
    // nothing; `cerrar` closes it with cancel when the connection is lost.
    TTabulacionSimpleDatos(void* ventana, std::function<void()> cerrar);
    ~TTabulacionSimpleDatos();
    TTabulacionSimpleDatos(const TTabulacionSimpleDatos&) = delete;
    TTabulacionSimpleDatos& operator=(const TTabulacionSimpleDatos&) = delete;

    // Gives both queries the connection (made again on every call).
    void SetBaseDeDatos(TIBDatabase& db);
    // Drops both queries and forgets the connection.
    void SoltarBaseDeDatos() noexcept;
    TIBDatabase* BaseDeDatos() const { return db_; }
    TIBQuery* Q_general() const { return q_general_.get(); }
    TIBQuery* QueryGrid() const { return query_grid_.get(); }
    // Told after QueryGrid is closed and opened again (the grid's model is
    // told by the data set itself).
    std::function<void(TDataSet&)> AfterScroll;

    std::string Titulo;
    std::string Tabla;
    std::string CampoPK;
    std::string CampoDescripcion;
    std::string CaptionDescripcion;
    bool Mayusculas = false;
    bool MostrarPK1 = false;
    bool PermitirNuevoRegistro = false;
    TOnExecSQL OnExecSQL;
    // The table the editor maintains (its name in capitals), browsing; a
    // connection found lost before is tried again.
    void Configurar(const std::string& titulo, const std::string& tabla, const std::string& campoPK,
                    const std::string& campoDescripcion, const std::string& captionDescripcion, bool mayusculas,
                    bool mostrarPK1, bool permitirNuevoRegistro, TOnExecSQL onExecSQL);

    bool Editando = false;
    bool Insertando = false;
    // The key of the row being edited, taken when the edit starts: a row
    // that left the grid meanwhile is never taken for the row now current.
    std::int64_t PKEnEdicion = 0;
    bool CargandoDescripcion = false;
    bool Recorriendo() const { return !Editando && !Insertando; }
    // The connection was found dead while the window was open (told once).
    bool ConexionPerdida() const { return perdida_; }

    // The rows the grid holds, and the key of its current row (0 without).
    int Registros() const;
    std::int64_t PKActual() const;
    std::string DescripcionActual() const;

    std::string MayusculasSinEspaciosEnExtremos(const std::string& texto) const;
    std::int64_t GetMaxPk();
    // The generator view's value; 0 when it cannot be read, which `avisar`
    // tells ("Error al seleccionar", with the server's reason).
    std::int64_t GetMaxGen(bool avisar = false);
    // GetMaxGen, brought up to GetMaxPk (and the generator moved up to it)
    // when it lags behind the keys in use.
    std::int64_t GetProxPk();
    // Moves the generator up to `valor` when it is below, never back.
    bool ActualizarGenerador(std::int64_t valor);
    // Compares the text as Insertar and Renovar would store it, under the
    // column's collation, in both normalization forms the column can hold:
    // a row another program stored decomposed is the same description.
    bool YaExisteDescripcion(std::int64_t pk, const std::string& descripcion);
    // Inserts with the key `proximo` + 1, refused with a message before any
    // statement when that would pass the largest key; `avisar` shows the
    // editor's own message with the server's reason when the statement
    // fails (`error` is its text, for the log). The row the insert made
    // (or brought back) is read back before the commit
    // (TEscrituraLeida::Insertar): it is the row RefrescarQuery(1) selects
    // and OnExecSQL is handed. An insert that left no row of its own, or
    // one at a key not after `proximo` with the generator at its end, is
    // undone and told, and the grid shows the table as it is.
    bool Insertar(const std::string& descripcion, std::int64_t proximo, const std::string& error,
                  const std::function<void(const std::string& motivo)>& avisar);
    // The key the last successful insert stored; 0 before one.
    std::int64_t PKInsertado() const { return pk_insertado_; }
    // Whether accepting `descripcion` for the row would leave it as the grid
    // shows it: the box left as it was filled, or the text as it would be
    // stored the same as the grid's. Such an accept sends no statement.
    bool SinCambios(std::int64_t pk, const std::string& descripcion) const;
    // The update and the delete carry the check that the row still holds
    // what the grid showed; a row another user changed or deleted since is
    // refused and told, and the grid read again to show it as it is now;
    // one another user is changing right now (not yet committed) is told as
    // such. Only a foreign key's refusal of a delete is told as the row
    // being used by another table. The row is read back before the commit
    // (TEscrituraLeida): an edit that left it as shown or removed it, or a
    // delete that left it there (a view whose triggers do nothing, or write
    // elsewhere), is undone and told as not done, and the grid shows it as
    // it is. An edit of a row the grid no longer shows, which another user
    // stored again since, is told so and the grid shows it.
    bool Renovar(const std::string& descripcion, std::int64_t pk);
    bool Borrar(std::int64_t pk);
    void RefrescarQuery(int modo);
    void DOExecSQL(TIBQuery& query);
    // Whether Tabla, CampoPK and CampoDescripcion are the catalog's; asked
    // of the catalog once for each set of names.
    bool NombresVerificados();
    // Whether the names are the catalog's and the description, as it would
    // be stored, can go into the description column (ValorAdmitido).
    bool DescripcionAdmitida(const std::string& descripcion);

    // The characters a stored description keeps (the column's length when
    // shorter than kLargoDescripcion).
    std::size_t LargoDescripcion() const { return verificados_.Largo(); }

    bool confirma_borrar_registro();
    // With the server's reason, when there is one.
    void mensaje_dialogo_registro_usado(const std::string& motivo = {});

private:
    // Runs one statement or single-row read on Q_general with the emptying
    // before and after; answers false after an error, which has been
    // logged with the dictionary message `mensaje`.
    bool Sentencia(const std::vector<std::string>& lineas, bool abrir, const std::function<void(TIBQuery&)>& despues,
                   const std::string& mensaje);
    // Logs a failure: the message and the server's (or the handler's) text,
    // which is kept as the reason to show.
    void Fallo(const std::string& mensaje, const std::string& error);
    using Escrito = TEscrituraLeida::Escrito;
    // Runs one write of the unit `escribir` is given (on Q_general, read
    // back before it is kept) and tells OnExecSQL of a done one, with the
    // query that holds the statement. A failure is logged with `error`, the
    // connection is tested, and on a live one `avisar` shows the user's
    // message with the server's reason, unless another user's uncommitted
    // change holds the row, which is told as such. A write read back as not
    // done is told the same way, with what the row holds; one done whose
    // row holds other than the text written (a trigger's normalization) is
    // kept, and one sentence says what was stored. Whatever OnExecSQL
    // throws is shown the same way; the change stays and it is done.
    Escrito Escribir(const std::string& error, const std::function<void(const std::string& motivo)>& avisar,
                     const std::function<TEscrituraLeida::TResultado(TEscrituraLeida&)>& escribir);
    // A row as the grid showed it: its description and, for a column read
    // also as its stored bytes (BytesAparte), those bytes.
    struct TFilaMostrada {
        TValor descripcion;
        std::optional<TValor> bytes;
    };
    // An update or delete of the row met nothing: the row is read once to
    // tell the user whether another user changed or deleted it; in a view,
    // a row no longer there may also have been changed out of it, and is
    // told as no longer in the list. A row the grid no longer shows
    // (`mostrada` null) that is there again is told as changed. Answers
    // whether the row is there now.
    bool CambiadoPorOtro(std::int64_t pk, const TFilaMostrada* mostrada, const std::string& error);
    // An UPDATE or DELETE of the row (`escribir`, given the condition that
    // it still holds what the grid showed): true when done; a row changed
    // or deleted by another user is told as such and the grid read again,
    // any other failure told as Escribir tells it, and one read back as not
    // done is undone and told. A row the
    // grid does not show is refused before any write, as no longer there
    // or, when another user stored it again, as changed.
    bool EscribirFila(std::int64_t pk, const std::string& error,
                      const std::function<void(const std::string& motivo)>& avisar,
                      const std::function<TEscrituraLeida::TResultado(TEscrituraLeida&, const std::vector<std::string>&)>&
                          escribir);
    // The condition of a write on the row: its key, and, when the grid
    // holds it, the description the grid showed, compared exactly (as the
    // stored bytes when the grid read them).
    std::vector<std::string> CondicionFila(std::int64_t pk, const std::optional<TFilaMostrada>& mostrada) const;
    // A description as it is stored: composed, cut, in capitals when asked,
    // trimmed.
    std::string DescripcionGuardada(const std::string& descripcion) const;
    // The condition that a row holds the stored description `d` as the
    // duplicate check sees it: under the column's collation, in both
    // normalization forms.
    std::string CondicionDuplicada(const std::string& d) const;
    // The view that reads the key's generator: MAX_GEN_ and the key's
    // name after its first three characters.
    std::string VistaGenerador() const;
    // A stored description as a literal for the description column.
    std::string TextoSQL(const std::string& descripcion) const;
    // The row the grid holds for the key, when it holds it.
    std::optional<TFilaMostrada> FilaMostrada(std::int64_t pk) const;
    // Whether the grid reads the description also as its stored bytes.
    bool ConBytes() const;
    // Whether Tabla is a view; so taken when the catalog cannot tell.
    bool EsVista();
    // Whether the connection lives; a dead one is told once, ends every
    // later statement and closes the window.
    bool ProbarConexion();
    void Limpiar(TIBQuery& q);

    // Once the connection is lost nothing more is tried: the window is
    // closing with cancel.
    bool perdida_ = false;
    std::string motivo_;  // the server's text of the last failure
    bool clave_foranea_ = false;  // the last failure was a foreign key's refusal
    std::int64_t pk_insertado_ = 0;
    TNombresVerificados verificados_;
    void* ventana_;
    std::function<void()> cerrar_;
    TIBDatabase* db_ = nullptr;
    std::unique_ptr<TIBQuery> q_general_;
    std::unique_ptr<TIBQuery> query_grid_;
    // Reads only what is committed, to tell a write's own doing from what
    // other users did.
    std::unique_ptr<TIBTransaction> confirmadas_;
};
