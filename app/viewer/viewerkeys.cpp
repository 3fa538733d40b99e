// The viewer's keys. X11 repeats a held key as release and press pairs, so
// the held-key table ignores auto-repeated events ("K held" survives a
// held K), and forgets every key when the focus leaves, since a release
// elsewhere never arrives here.
#include "app/viewer/viewer.h"

#include "app/viewer/transport.h"
#include "app/viewer/viewerstate.h"
#include "app/widgets/qmrframeslider.h"

#include <QKeyEvent>

#include <algorithm>

// Maps a key to a transport call, and returns false only for keys it has no case for, so the
// caller can pass those on. The press handler runs this before it marks the key as held, so J and
// L see a K pressed earlier: K then J steps one frame back, while J alone calls back().
bool QmrViewer::handleKey(int key, Qt::KeyboardModifiers modifiers) {
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    const bool kHeld = isKeyHeld(Qt::Key_K);
    const int frame = m_transport->currentFrame();
    switch (key) {
        case Qt::Key_Space:
            m_transport->playPause();
            break;
        case Qt::Key_I:
            shift ? m_transport->gotoInPoint() : m_transport->markInPoint();
            break;
        case Qt::Key_O:
            shift ? m_transport->gotoOutPoint() : m_transport->markOutPoint();
            break;
        case Qt::Key_J:
            kHeld ? m_transport->stepFrame(-1) : m_transport->back();
            break;
        case Qt::Key_K:
            m_transport->pause();
            break;
        case Qt::Key_L:
            kHeld ? m_transport->stepFrame(1) : m_transport->forward();
            break;
        case Qt::Key_Escape:
            // During a batch run this cancels the batch and returns before any engine command is
            // sent.
            stop(QString());
            break;
        case Qt::Key_Home:
            m_transport->gotoFrame(0);
            break;
        case Qt::Key_End:
            // End goes to the slider's out mark, which need not be the clip's last frame.
            m_transport->gotoFrame(m_transport->frameSlider()->outMark());
            break;
        case Qt::Key_Left:
        case Qt::Key_Right:
            if (shift) {
                m_transport->play();
                // Zeroed after play() and before the direction call, so back() or forward() starts
                // from speed 0.
                m_bridge->setSpeed(0);
                key == Qt::Key_Left ? m_transport->back() : m_transport->forward();
            } else {
                m_transport->stepFrame(key == Qt::Key_Left ? -1 : 1);
            }
            break;
        case Qt::Key_Up:
            m_transport->stepFrame(-1);
            break;
        case Qt::Key_Down:
            m_transport->stepFrame(1);
            break;
        case Qt::Key_PageUp:
            // Less than a page from the start the difference is negative, so it is raised to frame
            // 0.
            m_transport->gotoFrame(std::max(frame - kPageKeyFrames, 0));
            break;
        case Qt::Key_PageDown:
            m_transport->gotoFrame(std::max(frame + kPageKeyFrames, 0));
            break;
        default:
            return false;
    }
    return true;
}

namespace {

// Qt gives these values to keys it cannot identify; different keys would share one entry, and
// releasing one would clear another.
bool tracked(int key) { return key != 0 && key != Qt::Key_unknown; }

}  // namespace

void QmrViewer::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (!handleKey(key, event->modifiers())) QWidget::keyPressEvent(event);
    // Recorded whether or not the key was handled; a repeated press just writes true again.
    if (tracked(key)) m_pressedKeys.insert(key, true);
}

void QmrViewer::keyReleaseEvent(QKeyEvent* event) {
    QWidget::keyReleaseEvent(event);
    if (event->isAutoRepeat()) return;
    if (tracked(event->key())) m_pressedKeys.insert(event->key(), false);
}

void QmrViewer::focusOutEvent(QFocusEvent* event) {
    // Entries are set to false rather than erased, so the iterator stays valid.
    for (auto it = m_pressedKeys.begin(); it != m_pressedKeys.end(); ++it) it.value() = false;
    QWidget::focusOutEvent(event);
}
