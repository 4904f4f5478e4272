// The application around the window: its title, icon and language, the
// number format of the user's locale, and the general error box in which a
// failed command ends.
#pragma once

#include <QString>

#include <functional>
#include <string>

class QApplication;
class QCoreApplication;
class QIcon;
class QLocale;
class QWidget;

// Reads an environment variable: its value, or "" when it is not set.
using TEnvironment = std::function<std::string(const char* name)>;

// The process's own environment.
std::string FromEnvironment(const char* name);

// The platform plugin Qt is asked for: the value of "-platform name" (or
// "--platform") among the arguments, else QT_QPA_PLATFORM, else "" (Qt's
// own choice).
std::string RequestedPlatform(int argc, const char* const* argv,
                              const TEnvironment& environment = FromEnvironment);

// Checks, before Qt starts, that the program can open its window: returns ""
// when an X server or a Wayland compositor that `platform` may use answers,
// or when `platform` lists one that needs neither (offscreen, say);
// otherwise, in German, what is missing: the X server of the display named
// by DISPLAY, the compositor named by WAYLAND_DISPLAY. Without it Qt would
// end the program by an abort. An empty `platform` stands for Qt's default,
// which may be either. Cost: a connection attempt to each display named
// (for a remote X display, as long as the network takes to answer).
std::string MissingDisplay(const std::string& platform,
                           const TEnvironment& environment = FromEnvironment);

// The application title, "Losomat": the window's caption and the caption of
// the general error box.
QString ApplicationTitle();

// Registers the program's pictures (":/icons", ":/images"). The ui library
// is linked statically, so this is done by hand; any number of calls is
// fine.
void InitResources();

// The program's icon, in the sizes a desktop asks for.
QIcon ApplicationIcon();

// Installs Qt's German translation (qtbase_de from Qt's translations folder)
// into `application`, so that the file dialog and the boxes speak German like
// the rest of the program, whatever the user's locale. Returns false, and
// changes nothing, where the translation is not installed.
bool InstallGermanTranslation(QCoreApplication& application);

// The decimal separator that `locale` writes, as one character ('.' when it
// has none of one byte).
char DecimalSeparatorOf(const QLocale& locale);

// Under a limit of the process's address space (ulimit -v), keeps Qt's own
// pool of threads, which converts and scales images for painting and waits
// for them, to what fits: a few threads with small stacks, started at once
// and kept, so that painting never waits for a thread that cannot be made.
// Does nothing without such a limit. Call after rtl::KeepHeapWithinLimits.
void FitThreadPoolToLimits();

// The start-up before the window: the application's title, icon and desktop
// entry name, Qt's German texts where installed, the decimal separator of
// the user's locale (from LC_ALL, LC_NUMERIC or LANG) for the number texts,
// and FitThreadPoolToLimits.
void SetUpApplication(QApplication& application);

// `message` with the full stop that the general error box adds: one is
// appended when the message is not empty and its last character comes after
// '.' in the character order (a letter or a digit, say).
QString WithFullStop(const QString& message);

// Runs `command`; any failure it raises ends it and is shown in the general
// error box (the failure's message, the application title as caption, an
// error icon, OK), after which the program runs on. A std::bad_alloc shows
// as "Zu wenig Arbeitsspeicher.", like rtl::EOutOfMemory; the box is made
// only once the failure and the memory it held are gone, and asks for no
// more than the box itself needs. Nothing escapes, not even a box that
// cannot be made.
void RunCommand(QWidget* parent, const std::function<void()>& command);
