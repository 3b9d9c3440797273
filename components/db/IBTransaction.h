// A transaction on one database: read committed, record versions, no wait,
// so a locked row is an immediate error and never freezes the window.
#pragma once

#include "db/IBError.h"

class TIBDatabase;

class TIBTransaction {
public:
    // A read-only transaction costs the server no write at its start or end.
    explicit TIBTransaction(TIBDatabase& database, bool soloLectura = false);
    // Rolls back an active transaction; never throws.
    ~TIBTransaction();
    TIBTransaction(const TIBTransaction&) = delete;
    TIBTransaction& operator=(const TIBTransaction&) = delete;

    TIBDatabase& Database() const { return *database_; }
    bool Active() const { return handle_ != 0; }
    // The calls below throw EIBError. Start on an active transaction does
    // nothing.
    void StartTransaction();
    void Commit();
    // Commits and keeps the transaction open with its context.
    void CommitRetaining();
    void Rollback();
    // Forgets the handle after trying to roll back, without throwing (for a
    // connection that is being dropped).
    void Abandonar() noexcept;

    // For the layer itself: the client library's handle, and its closings:
    // how many times the transaction committed (retaining too), rolled back
    // or was abandoned. Each closes the work done so far and drops its
    // savepoints.
    unsigned* Handle() { return &handle_; }
    unsigned Cierres() const { return cierres_; }

private:
    TIBDatabase* database_;
    bool solo_lectura_;
    unsigned handle_ = 0;
    unsigned cierres_ = 0;
};

// A savepoint on an active transaction, so that what the transaction does
// after it can be undone alone. It is released when it goes, unless the
// transaction committed or ended since, which released it already.
class TPuntoDeGuardado {
public:
    // Throws EIBError.
    explicit TPuntoDeGuardado(TIBTransaction& transaccion);
    ~TPuntoDeGuardado();
    TPuntoDeGuardado(const TPuntoDeGuardado&) = delete;
    TPuntoDeGuardado& operator=(const TPuntoDeGuardado&) = delete;
    // Undoes what the transaction did since; throws EIBError when it cannot.
    void Deshacer();

private:
    TIBTransaction& transaccion_;
    unsigned cierres_;
};
