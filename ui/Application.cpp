#include "Application.h"

#include "Conversions.h"
#include "Exceptions.h"
#include "MemoAccessible.h"
#include "Memory.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QSemaphore>
#include <QThreadPool>
#include <QTranslator>

#include <algorithm>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

std::string FromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

std::string RequestedPlatform(int argc, const char* const* argv, const TEnvironment& environment) {
    // The last one counts, as Qt reads them.
    std::string platform;
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "-platform" || argument == "--platform")
            platform = argv[++i];
    }
    return platform.empty() ? environment("QT_QPA_PLATFORM") : platform;
}

namespace {

// Whether something listens on the Unix socket at `path` (in the abstract
// namespace when `abstract`).
bool SocketAnswers(const std::string& path, bool abstract) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::size_t skip = abstract ? 1 : 0;
    if (path.empty() || skip + path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path + skip, path.data(), path.size());
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + skip + path.size());
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return false;
    const bool answers =
        ::connect(socket, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    ::close(socket);
    return answers;
}

// Whether `host` takes a TCP connection on `port`.
bool HostAnswers(const std::string& host, int port) {
    addrinfo hints = {};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return false;
    bool answers = false;
    for (const addrinfo* at = found; at != nullptr && !answers; at = at->ai_next) {
        const int socket = ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
        if (socket < 0)
            continue;
        answers = ::connect(socket, at->ai_addr, at->ai_addrlen) == 0;
        ::close(socket);
    }
    ::freeaddrinfo(found);
    return answers;
}

// Whether the X server of `display` ("[host]:number[.screen]", the host
// perhaps "unix" or with a "tcp/" before it) answers, as the X library
// reaches it: a local display by its socket, in the abstract namespace or
// in /tmp/.X11-unix, a remote one on TCP port 6000 + number.
bool XServerAnswers(const std::string& display) {
    const std::size_t colon = display.rfind(':');
    if (colon == std::string::npos)
        return false;
    std::string host = display.substr(0, colon);
    const std::string rest = display.substr(colon + 1);
    const std::size_t digits = rest.find_first_not_of("0123456789");
    const std::string number = rest.substr(0, digits);
    if (number.empty() || number.size() > 5 || (digits != std::string::npos && rest[digits] != '.'))
        return false;
    const int server = std::stoi(number);
    if (host.rfind("tcp/", 0) == 0)
        return HostAnswers(host.substr(4), 6000 + server);
    if (host.rfind("unix/", 0) == 0)
        host = host.substr(5);
    if (host.empty() || host == "unix") {
        const std::string path = "/tmp/.X11-unix/X" + number;
        return SocketAnswers(path, true) || SocketAnswers(path, false);
    }
    return HostAnswers(host, 6000 + server);
}

// Whether the Wayland compositor `name` answers: a socket path when it is
// absolute, else a socket of that name in the runtime folder.
bool CompositorAnswers(const std::string& name, const std::string& runtime) {
    if (!name.empty() && name.front() == '/')
        return SocketAnswers(name, false);
    return !runtime.empty() && SocketAnswers(runtime + '/' + name, false);
}

} // namespace

std::string MissingDisplay(const std::string& platform, const TEnvironment& environment) {
    // Qt tries the plugins of a list separated by ';' in turn; a name may
    // carry options behind ':'.
    bool x = platform.empty(), wayland = platform.empty();
    for (std::size_t start = 0; start < platform.size();) {
        std::size_t end = platform.find(';', start);
        if (end == std::string::npos)
            end = platform.size();
        const std::string name =
            platform.substr(start, std::min(end, platform.find(':', start)) - start);
        if (name == "xcb")
            x = true;
        else if (name.rfind("wayland", 0) == 0)
            wayland = true;
        else if (!name.empty())
            return {}; // a platform without a display of this kind
        start = end + 1;
    }
    const std::string display = environment("DISPLAY");
    const std::string compositor = environment("WAYLAND_DISPLAY");
    if (x && XServerAnswers(display))
        return {};
    // A compositor that started the program may hand it its connection.
    if (wayland && (!environment("WAYLAND_SOCKET").empty() ||
                    CompositorAnswers(compositor.empty() ? "wayland-0" : compositor,
                                      environment("XDG_RUNTIME_DIR"))))
        return {};
    std::string missing;
    if (x)
        missing = display.empty()
                      ? "DISPLAY ist nicht gesetzt"
                      : "der X-Server der Anzeige „" + display + "“ (DISPLAY) antwortet nicht";
    if (wayland) {
        if (!missing.empty())
            missing += ", und ";
        missing += compositor.empty() ? "WAYLAND_DISPLAY ist nicht gesetzt"
                                      : "der Wayland-Compositor „" + compositor +
                                            "“ (WAYLAND_DISPLAY) antwortet nicht";
    }
    return "Losomat kann sein Fenster nicht öffnen, denn keine grafische Oberfläche ist "
           "erreichbar: " +
           missing + ".";
}

QString ApplicationTitle() {
    return QStringLiteral("Losomat");
}

void InitResources() {
    Q_INIT_RESOURCE(losomat);
}

QIcon ApplicationIcon() {
    InitResources();
    QIcon icon;
    for (const int size : {16, 32, 48, 128})
        icon.addFile(QStringLiteral(":/icons/losomat-%1.png").arg(size), QSize(size, size));
    return icon;
}

bool InstallGermanTranslation(QCoreApplication& application) {
    auto* translator = new QTranslator(&application);
    if (!translator->load(QLocale(QLocale::German), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

char DecimalSeparatorOf(const QLocale& locale) {
    const QString point = locale.decimalPoint();
    if (point.size() == 1 && point.at(0).unicode() < 0x80)
        return static_cast<char>(point.at(0).unicode());
    return '.';
}

void FitThreadPoolToLimits() {
    if (!rtl::KeepHeapWithinLimits())
        return;
    // Qt's pool starts a thread per core as painting asks and waits for its
    // parts; a thread that cannot be made leaves the painter waiting for
    // ever. Each thread takes its stack of the address space (8 MB by
    // default), so under a limit a few with a small stack are made now,
    // while the room is there, and kept.
    constexpr int kMostThreads = 4;
    constexpr uint kStackBytes = 1u << 20;
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setStackSize(kStackBytes);
    pool->setExpiryTimeout(-1);
    // At least one, as painting waits for the pool's work to be done.
    const auto most =
        static_cast<std::uint64_t>(std::clamp(QThread::idealThreadCount(), 1, kMostThreads));
    const auto threads =
        static_cast<int>(std::clamp<std::uint64_t>(rtl::AvailableMemory() / kStackBytes, 1, most));
    pool->setMaxThreadCount(threads);
    // Each task holds its thread until all are started, so that every one
    // gets a thread of its own.
    static QSemaphore started;
    for (int i = 0; i < threads; ++i)
        pool->start([] { started.acquire(); });
    started.release(threads);
}

void SetUpApplication(QApplication& application) {
    QApplication::setApplicationName(ApplicationTitle());
    QApplication::setWindowIcon(ApplicationIcon());
    // The menu entry's name without ".desktop" (its AppStream id): Wayland
    // desktops take it as the window's app id and find the entry, and with
    // it the icon, by it.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.losomat.Losomat"));
    // Losomat speaks German throughout, Qt's own dialogs included; without
    // the translation they stay English and the program runs all the same.
    InstallGermanTranslation(application);
    // Screen readers see the output area as editable text; installed before
    // any window, so that Qt makes no plain interface for it first.
    InstallMemoAccessibility();
    // Qt reads LC_ALL, LC_NUMERIC and LANG for the system locale.
    rtl::SetDecimalSeparator(DecimalSeparatorOf(QLocale::system()));
    FitThreadPoolToLimits();
}

QString WithFullStop(const QString& message) {
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

namespace {

// What ended a command, read inside its handler without allocating: the
// message is turned into a text only after the failure is gone, and with it
// the memory that the command held.
struct Failure {
    enum Kind { OutOfMemory, Message, Unknown } kind = Unknown;
    std::string message; // for Message only
};

QString BoxText(const Failure& failure) {
    switch (failure.kind) {
    case Failure::OutOfMemory:
        return WithFullStop(QLatin1StringView(rtl::EOutOfMemory().what()));
    case Failure::Message:
        return WithFullStop(QString::fromStdString(failure.message));
    case Failure::Unknown:
        break;
    }
    return QStringLiteral("Unbekannter Fehler");
}

} // namespace

void RunCommand(QWidget* parent, const std::function<void()>& command) {
    Failure failure;
    try {
        command();
        return;
    } catch (const std::bad_alloc&) {
        failure.kind = Failure::OutOfMemory;
    } catch (const rtl::EOutOfMemory&) {
        failure.kind = Failure::OutOfMemory;
    } catch (const std::exception& e) {
        // Copying the message may itself run out of memory; then that is
        // what the box says.
        try {
            failure.message = e.what();
            failure.kind = Failure::Message;
        } catch (const std::bad_alloc&) {
            failure.kind = Failure::OutOfMemory;
        }
    } catch (...) {
        failure.kind = Failure::Unknown;
    }
    // Exceptions never reach the event loop: where even the box cannot be
    // made, the command ends without it.
    try {
        QMessageBox box(QMessageBox::Critical, ApplicationTitle(), BoxText(failure),
                        QMessageBox::Ok, parent);
        box.exec();
    } catch (...) {
    }
}
