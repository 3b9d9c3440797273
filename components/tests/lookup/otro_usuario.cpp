// The other user of the two-user tests: a program of its own, attached to a
// database through the server, that runs what it reads on standard input
// on one transaction, which stays open until a commit or a rollback:
//   exec <statement>   answers "ok <rows changed>" or "error <reason>"
//   commit, rollback   answer "ok" or "error <reason>"
// It prints "ready" once attached and ends, rolling back, at the end of its
// input.
#include "db/IBDatabase.h"
#include "db/IBQuery.h"
#include "db/IBTransaction.h"

#include <iostream>
#include <string>

// What the client library leaves at exit: its character set converters and
// the big numbers of its login to the server, named by the functions that
// allocate them, as in the components' test main.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:iconv_open\n"
           "leak:__gconv_lookup_cache\n"
           "leak:mp_init\n";
}

namespace {

std::string UnaLinea(std::string texto) {
    for (char& c : texto) {
        if (c == '\n') {
            c = ' ';
        }
    }
    return texto;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: otro_usuario DATABASE USER PASSWORD\n";
        return 2;
    }
    TIBDatabase db;
    db.DatabaseName = argv[1];
    db.UserName = argv[2];
    db.Password = argv[3];
    try {
        db.Open();
    } catch (const std::exception& e) {
        std::cerr << "otro_usuario: " << e.what() << "\n";
        return 1;
    }
    std::cout << "ready" << std::endl;
    std::string linea;
    while (std::getline(std::cin, linea)) {
        try {
            if (linea.rfind("exec ", 0) == 0) {
                TIBQuery q(db);
                q.SQL = {linea.substr(5)};
                std::cout << "ok " << q.ExecSQL() << std::endl;
            } else if (linea == "commit") {
                db.DefaultTransaction().Commit();
                std::cout << "ok" << std::endl;
            } else if (linea == "rollback") {
                db.DefaultTransaction().Rollback();
                std::cout << "ok" << std::endl;
            } else {
                std::cout << "error unknown order" << std::endl;
            }
        } catch (const std::exception& e) {
            std::cout << "error " << UnaLinea(e.what()) << std::endl;
        }
    }
    db.Close();
    FinalizarClienteFirebird();
    return 0;
}
