#include "db/IBTransaction.h"

#include "db/IBDatabase.h"
#include "db/IBStatus.h"

namespace {

// Read committed with record versions: a reader sees the last committed
// version, even another attachment's commit after commit-retaining; no wait:
// a locked row fails at once.
const char kTpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
                     isc_tpb_nowait};
const char kTpbLectura[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version,
                            isc_tpb_nowait};

}  // namespace

TIBTransaction::TIBTransaction(TIBDatabase& database, bool soloLectura)
    : database_(&database), solo_lectura_(soloLectura) {
    database_->Registrar(this);
}

TIBTransaction::~TIBTransaction() {
    Abandonar();
    database_->Desregistrar(this);
}

void TIBTransaction::StartTransaction() {
    if (Active()) {
        return;
    }
    if (!database_->Connected()) {
        throw EIBError(isc_bad_db_handle, -901, "Base de datos no conectada");
    }
    ISC_STATUS_ARRAY status;
    if (solo_lectura_) {
        isc_start_transaction(status, &handle_, 1, database_->Handle(), static_cast<unsigned short>(sizeof kTpbLectura),
                              kTpbLectura);
    } else {
        isc_start_transaction(status, &handle_, 1, database_->Handle(), static_cast<unsigned short>(sizeof kTpb), kTpb);
    }
    Verificar(status);
}

void TIBTransaction::Commit() {
    if (!Active()) {
        return;
    }
    ISC_STATUS_ARRAY status;
    isc_commit_transaction(status, &handle_);
    Verificar(status);
    ++cierres_;
}

void TIBTransaction::CommitRetaining() {
    if (!Active()) {
        return;
    }
    ISC_STATUS_ARRAY status;
    isc_commit_retaining(status, &handle_);
    Verificar(status);
    ++cierres_;
}

void TIBTransaction::Rollback() {
    if (!Active()) {
        return;
    }
    ISC_STATUS_ARRAY status;
    ++cierres_;
    isc_rollback_transaction(status, &handle_);
    Verificar(status);
}

void TIBTransaction::Abandonar() noexcept {
    if (!Active()) {
        return;
    }
    ++cierres_;
    ISC_STATUS_ARRAY status;
    if (isc_rollback_transaction(status, &handle_) != 0) {
        handle_ = 0;  // the attachment is gone; so is the transaction
    }
}

namespace {

// A statement of the layer's own on the transaction (a savepoint's), run
// once without a prepared handle; not told to OnSQL.
void Inmediata(TIBTransaction& transaccion, const char* sql) {
    ISC_STATUS_ARRAY status;
    isc_dsql_execute_immediate(status, transaccion.Database().Handle(), transaccion.Handle(), 0, sql,
                               SQL_DIALECT_V6, nullptr);
    Verificar(status);
}

}  // namespace

TPuntoDeGuardado::TPuntoDeGuardado(TIBTransaction& transaccion)
    : transaccion_(transaccion), cierres_(transaccion.Cierres()) {
    Inmediata(transaccion_, "SAVEPOINT KIT$ESCRITURA");
}

TPuntoDeGuardado::~TPuntoDeGuardado() {
    if (!transaccion_.Active() || transaccion_.Cierres() != cierres_) {
        return;  // gone with the commit or the end of the transaction
    }
    try {
        Inmediata(transaccion_, "RELEASE SAVEPOINT KIT$ESCRITURA ONLY");
    } catch (const EIBError&) {
        // What it holds stands; a savepoint left over goes with the
        // transaction's end or with the next one of this name.
    }
}

void TPuntoDeGuardado::Deshacer() { Inmediata(transaccion_, "ROLLBACK TO SAVEPOINT KIT$ESCRITURA"); }
