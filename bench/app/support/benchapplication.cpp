/*
 * Prepares the environment first, because Qt reads the platform from it when the application
 * object is built. The dictionary is filled next, since the organisation and application names are
 * looked up in it, and node registration comes last. An early return leaves ok() false. The two
 * free functions install process-wide handlers and use no state of the class.
 */
#include "bench/app/support/benchapplication.h"

#include "app/services/prompt.h"
#include "app/style/qovapplication.h"
#include "app/uistrings.h"
#include "convert/registercodecnodes.h"
#include "deck/protocol/protocolnodes.h"
#include "formats/registerfilenodes.h"
#include "streams/dynlib/dynlib.h"

#include <cstdio>

BenchApplication::BenchApplication(int& argc, char** argv, int theme, bool registerNodes) {
    if (!m_home.isValid()) {
        std::fprintf(stderr, "no temporary folder for the bench's settings\n");
        return;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("HOME", m_home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (m_home.path() + "/data").toUtf8());
    if (theme != 0) {
        m_application = std::make_unique<QovApplication>(argc, argv, theme);
    } else {
        m_application = std::make_unique<QApplication>(argc, argv);
        QMR::initGuiResources();
    }
    QMR::initUiStrings();
    QCoreApplication::setOrganizationName(QMR::uiStrings["company_name"]);
    QCoreApplication::setApplicationName(QMR::uiStrings["app_name"]);
    if (registerNodes) {
        // Must precede the registrations, which look for the codec libraries in this folder.
        StreamsDynlib::SetProgramFolderForTesting(MERROW_BINARY_DIR);
        // A failure of the file nodes skips the codec nodes, and ok() stays false although the
        // application object exists.
        if (RegisterFileNodes() != 0 || RegisterCodecNodes() != 0) {
            std::fprintf(stderr, "the file or codec nodes could not be registered\n");
            return;
        }
        RegisterProtocolNodes();
    }
    m_ok = true;
}

void ReportBoxes() {
    QmrPrompt::setResponder([](const QmrPrompt::Question& question) {
        std::fprintf(stderr, "box: %s: %s\n", qPrintable(question.title), qPrintable(question.text));
        return QmrPrompt::nonDestructiveAnswer(question);
    });
}

void WriteWarningsOnly() {
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        // Drops debug lines alone, so info messages are written too.
        if (type != QtDebugMsg) std::fprintf(stderr, "%s\n", qPrintable(message));
    });
}
