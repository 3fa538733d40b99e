// The start of a process that runs the GUI layer outside the program (the
// GUI tests' main, which the bin's tests share, and the benchmarks that
// drive the main window): as the program starts, but on the offscreen
// platform and with the settings store and the data folder in a temporary
// home of their own, so that no run reads or writes the settings of the
// user who runs it. Inline, so that every binary that takes the main takes
// this with it and no build file need name it.
#pragma once

#include "app/services/prompt.h"
#include "app/style/qovapplication.h"
#include "app/uistrings.h"
#include "convert/registercodecnodes.h"
#include "deck/protocol/protocolnodes.h"
#include "formats/registerfilenodes.h"
#include "streams/dynlib/dynlib.h"

#include <QCoreApplication>
#include <QString>

namespace apptest {

// Before the application object exists: the offscreen platform, no
// simulated machine taken from the environment (each run sets its own up),
// and HOME and the XDG configuration and data folders inside home.
inline void UseTemporaryHome(const QString& home) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("MERROW_SIM_CARDS");
    qunsetenv("MERROW_SIM_VTR");
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home + "/data").toUtf8());
}

// Once the application object exists, what start-up does before the
// service object: the compiled-in sheets and images, the dictionary, the
// organisation and application names, the file, codec and protocol nodes,
// the codec libraries of the build folder (found as the program finds its
// own beside it), every question given its non-destructive answer, and the
// worker questions' hook. False when the file or codec nodes could not be
// registered.
inline bool StartAsTheProgramStarts() {
    QMR::initGuiResources();
    QMR::initUiStrings();
    QCoreApplication::setOrganizationName(QMR::uiStrings["company_name"]);
    QCoreApplication::setApplicationName(QMR::uiStrings["app_name"]);
    if (RegisterFileNodes() != 0 || RegisterCodecNodes() != 0) return false;
    RegisterProtocolNodes();
    StreamsDynlib::SetProgramFolderForTesting(MERROW_BINARY_DIR);
    QmrPrompt::setResponder(&QmrPrompt::nonDestructiveAnswer);
    QmrPrompt::installWorkerHook();
    return true;
}

}  // namespace apptest
