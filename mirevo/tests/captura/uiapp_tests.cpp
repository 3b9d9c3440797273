#include "captura/UIApp.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::uintmax_t Inodo(const std::filesystem::path& ruta) {
    struct stat st {};
    return ::stat(ruta.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Every test gets its own runtime folder, so no guard of a real monitor or of
// another test is in the way.
class InstanciaUnica : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) {
            old_ = old;
        }
        ::setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
    }
    void TearDown() override {
        if (old_.empty()) {
            ::unsetenv("XDG_RUNTIME_DIR");
        } else {
            ::setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
        }
    }

    // Activates from another thread while this one runs the event loop, as a
    // second process would.
    bool ActivarMientrasAtiende(int esperaMs) {
        auto resultado = std::async(std::launch::async, [esperaMs] { return uiapp::ActivarInstancia(esperaMs); });
        while (resultado.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
            QCoreApplication::processEvents();
        }
        return resultado.get();
    }

    kit_test::TempDir dir_;
    std::string old_;
};

TEST_F(InstanciaUnica, PathsLieInTheRuntimeFolderElseInTmpWithTheUserId) {
    EXPECT_EQ(uiapp::RutaMutexInstancia(),
              dir_.path().string() + "/10D73234-C9F7-4C2D-BC7E-39B5820AF456.lock");
    EXPECT_EQ(uiapp::RutaMensajeActivacion(), dir_.path().string() + "/3F154732-CCDE-4BC7-9439-AFCD3BCFA84D");
    ::unsetenv("XDG_RUNTIME_DIR");
    const std::string uid = std::to_string(::getuid());
    EXPECT_EQ(uiapp::RutaMutexInstancia(), "/tmp/10D73234-C9F7-4C2D-BC7E-39B5820AF456-" + uid + ".lock");
    EXPECT_EQ(uiapp::RutaMensajeActivacion(), "/tmp/3F154732-CCDE-4BC7-9439-AFCD3BCFA84D-" + uid);
}

TEST_F(InstanciaUnica, SecondRegistrationActivatesTheFirstWhichAcknowledges) {
    int activaciones = 0;
    uiapp::TInstanciaUnica primera;
    primera.SetOnActivacion([&] { ++activaciones; });
    ASSERT_EQ(primera.RegistrarInstanciaUnica(), uiapp::Registro::Primera);

    uiapp::TInstanciaUnica segunda;
    EXPECT_EQ(segunda.RegistrarInstanciaUnica(), uiapp::Registro::Segunda);
    EXPECT_TRUE(ActivarMientrasAtiende(2000));
    EXPECT_EQ(activaciones, 1);
    EXPECT_TRUE(ActivarMientrasAtiende(2000));
    EXPECT_EQ(activaciones, 2);
}

// The window is still being made when a later start arrives: the activation
// is acknowledged, kept, and handed to the window once it is there.
TEST_F(InstanciaUnica, AnActivationBeforeAnyHandlerIsKeptForTheFirstOneSet) {
    uiapp::TInstanciaUnica primera;
    ASSERT_EQ(primera.RegistrarInstanciaUnica(), uiapp::Registro::Primera);
    EXPECT_TRUE(ActivarMientrasAtiende(2000));
    EXPECT_TRUE(ActivarMientrasAtiende(2000));
    int activaciones = 0;
    primera.SetOnActivacion([&] { ++activaciones; });
    EXPECT_EQ(activaciones, 1) << "the window comes forward once, at once";
    primera.SetOnActivacion(nullptr);
    primera.SetOnActivacion([&] { ++activaciones; });
    EXPECT_EQ(activaciones, 1) << "nothing kept is handed on twice";
    EXPECT_TRUE(ActivarMientrasAtiende(2000));
    EXPECT_EQ(activaciones, 2);
}

// Two starts at once: the loser of the lock may ask before the winner
// listens. It tries again and is heard.
TEST_F(InstanciaUnica, AStartThatFindsNoChannelYetTriesAgainUntilTheFirstListens) {
    auto resultado = std::async(std::launch::async, [] { return uiapp::ActivarInstancia(10000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_NE(resultado.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
    int activaciones = 0;
    uiapp::TInstanciaUnica primera;
    primera.SetOnActivacion([&] { ++activaciones; });
    ASSERT_EQ(primera.RegistrarInstanciaUnica(), uiapp::Registro::Primera);
    while (resultado.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(resultado.get());
    EXPECT_EQ(activaciones, 1);
}

TEST_F(InstanciaUnica, AfterTheFirstEndsANewStartRunsNormally) {
    {
        uiapp::TInstanciaUnica primera;
        ASSERT_EQ(primera.RegistrarInstanciaUnica(), uiapp::Registro::Primera);
    }
    uiapp::TInstanciaUnica otra;
    EXPECT_EQ(otra.RegistrarInstanciaUnica(), uiapp::Registro::Primera);
}

// The lock file and the socket are the running monitor's: a second start
// leaves them alone, the end of the first takes them away.
TEST_F(InstanciaUnica, TheGuardsFilesGoWithTheFirstOnly) {
    const std::filesystem::path candado = uiapp::RutaMutexInstancia();
    const std::filesystem::path canal = uiapp::RutaMensajeActivacion();
    {
        uiapp::TInstanciaUnica primera;
        ASSERT_EQ(primera.RegistrarInstanciaUnica(), uiapp::Registro::Primera);
        const auto inodo = Inodo(candado);
        {
            uiapp::TInstanciaUnica segunda;
            EXPECT_EQ(segunda.RegistrarInstanciaUnica(), uiapp::Registro::Segunda);
        }
        EXPECT_EQ(Inodo(candado), inodo);
        EXPECT_TRUE(std::filesystem::exists(canal));
        // Ending: no longer answered, still the guard.
        primera.CerrarCanal();
        EXPECT_FALSE(std::filesystem::exists(canal));
        EXPECT_FALSE(uiapp::ActivarInstancia(100));
        uiapp::TInstanciaUnica tercera;
        EXPECT_EQ(tercera.RegistrarInstanciaUnica(), uiapp::Registro::Segunda);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
    // Without a guard (the lock file cannot be made) nothing is removed.
    std::filesystem::create_directory(candado);
    {
        uiapp::TInstanciaUnica sinGuardia;
        EXPECT_EQ(sinGuardia.RegistrarInstanciaUnica(), uiapp::Registro::SinGuardia);
    }
    EXPECT_TRUE(std::filesystem::is_directory(candado));
}

// A monitor that ends removes its lock file and only then lets go of the
// lock. A start in between finds no file or one that is no longer at the
// path: it takes a new one, which is the guard from then on.
TEST_F(InstanciaUnica, AStartWhileTheFirstEndsTakesANewLockFile) {
    const std::string candado = uiapp::RutaMutexInstancia();
    // The ending monitor: the lock held on a file already removed.
    const int terminando = ::open(candado.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(terminando, 0);
    ASSERT_EQ(::flock(terminando, LOCK_EX | LOCK_NB), 0);
    ASSERT_EQ(::unlink(candado.c_str()), 0);
    uiapp::TInstanciaUnica nueva;
    EXPECT_EQ(nueva.RegistrarInstanciaUnica(), uiapp::Registro::Primera);
    ::close(terminando);
    EXPECT_NE(Inodo(candado), 0U);
    uiapp::TInstanciaUnica otra;
    EXPECT_EQ(otra.RegistrarInstanciaUnica(), uiapp::Registro::Segunda) << "the new file is the guard";
}

// An end by signal runs no destructor: the guard's files go before it.
TEST_F(InstanciaUnica, AnEndBySignalTakesTheGuardsFilesAway) {
    const pid_t hijo = ::fork();
    if (hijo == 0) {
        uiapp::TInstanciaUnica primera;
        if (primera.RegistrarInstanciaUnica() != uiapp::Registro::Primera) ::_exit(3);
        uiapp::TerminarPorSenal(SIGTERM);
    }
    ASSERT_GT(hijo, 0);
    int estado = 0;
    ASSERT_EQ(::waitpid(hijo, &estado, 0), hijo);
    ASSERT_TRUE(WIFSIGNALED(estado)) << "exit " << WEXITSTATUS(estado);
    EXPECT_EQ(WTERMSIG(estado), SIGTERM);
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

TEST_F(InstanciaUnica, StaleSocketOfACrashedInstanceIsReplaced) {
    // A crashed monitor leaves its socket file; the lock went with it.
    { std::ofstream(uiapp::RutaMensajeActivacion()) << "stale"; }
    int activaciones = 0;
    uiapp::TInstanciaUnica primera;
    primera.SetOnActivacion([&] { ++activaciones; });
    ASSERT_EQ(primera.RegistrarInstanciaUnica(), uiapp::Registro::Primera);
    EXPECT_TRUE(ActivarMientrasAtiende(2000));
    EXPECT_EQ(activaciones, 1);
}

TEST_F(InstanciaUnica, LockFileThatCannotBeCreatedRunsWithoutTheGuard) {
    // A folder where the lock file should be.
    std::filesystem::create_directory(uiapp::RutaMutexInstancia());
    uiapp::TInstanciaUnica primera;
    EXPECT_EQ(primera.RegistrarInstanciaUnica(), uiapp::Registro::SinGuardia);
    // Without a running instance the activation is simply not acknowledged.
    EXPECT_FALSE(uiapp::ActivarInstancia(100));
}

TEST_F(InstanciaUnica, ActivationWithoutAnyInstanceGivesUp) {
    EXPECT_FALSE(uiapp::ActivarInstancia(200));
}

}  // namespace
