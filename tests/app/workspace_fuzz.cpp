// Any bytes as a workspace file: through the JSON reader and the member
// decoding. What comes out must lie within the ranges the window takes.
#include "app/uistrings.h"
#include "app/window/workspace.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // The dictionary names the file's revision member; it needs the
    // application object.
    static QCoreApplication application(*argc, *argv);
    QMR::initUiStrings();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > size_t(QMR::kWorkspaceMaxBytes)) return 0;
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    QVariantMap workspace;
    QString error;
    if (!QMR::workspaceFromJson(input, &workspace, &error)) {
        if (error.isEmpty()) std::abort();
        return 0;
    }
    const QMR::WorkspaceLayout l = QMR::decodeWorkspace(workspace);
    const auto within = [](int value, int low, int high) { return value >= low && value <= high; };
    const bool inRange = within(l.x, -32768, 32767) && within(l.y, -32768, 32767) &&
                         (l.width == -1 || l.width >= 1) && (l.height == -1 || l.height >= 1) &&
                         within(l.viewerMode, 0, 2) && (!l.hasBinWidth || within(l.binWidth, 0, 32767)) &&
                         (!l.hasViewerWidth || within(l.viewerWidth, 0, 32767));
    if (!inRange) std::abort();
    return 0;
}
