// Qt widgets for the layer's windows, Qt events turned into messages, and the loop inside Qt.
#include "winsys/qthost.h"

#include <QLabel>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QComboBox>
#include <QTabBar>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <unordered_map>

#include "winsys/controls.h"
#include "winsys/desktop.h"
#include "winsys/dialog.h"
#include "winsys/input_map.h"
#include "winsys/message_loop.h"
#include "winsys/qthost_internal.h"
#include "winsys/window.h"
#include "winsys/window_internal.h"

Desktop *make_qt_desktop(QWidget *(*widget_of)(HWND)); // desktop_qt.cpp

namespace qthost {

int g_syncing = 0;

QString qs(const std::u16string &s) {
    return QString::fromUtf16(s.data(), qsizetype(s.size()));
}
std::u16string us(const QString &s) {
    return std::u16string(reinterpret_cast<const char16_t *>(s.utf16()), size_t(s.size()));
}
QColor qcolor(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

} // namespace qthost

using namespace qthost;

namespace {

std::unordered_map<HWND, QPointer<QWidget>> g_widgets;
std::atomic<bool> g_active{false};
QApplication *g_owned_app = nullptr;
Desktop *g_desktop = nullptr;

bool on_gui_thread() {
    return qApp && QThread::currentThread() == qApp->thread();
}

QWidget *widget_of(HWND hwnd) {
    auto it = g_widgets.find(hwnd);
    return it == g_widgets.end() ? nullptr : it->second.data();
}

// Widget pixels to client coordinates: mirrored windows count x from their right edge.
QPoint client_point(HWND hwnd, QPoint p) {
    if (GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) {
        RECT c;
        GetClientRect(hwnd, &c);
        p.setX(c.right - 1 - p.x());
    }
    return p;
}

WPARAM keys_of(Qt::MouseButtons b, Qt::KeyboardModifiers m) {
    return mouse_keys(b & Qt::LeftButton, b & Qt::RightButton, b & Qt::MiddleButton, m & Qt::ShiftModifier,
                      m & Qt::ControlModifier);
}

void sync(HWND hwnd, unsigned what);

// The widget of a custom-drawn window or of a dialog: shows the presented picture, turns input into
// messages.
class HostWidget : public QWidget {
public:
    HostWidget(HWND h, bool paints, QWidget *parent, Qt::WindowFlags f)
        : QWidget(parent, f), hwnd_(h), paints_(paints) {
        setMouseTracking(true);
        // Keys go to the top-level window as on Windows; a custom-drawn child takes the focus only
        // when the program gives it (SetFocus), never by a click or by Qt's own focus chain.
        const bool child = (f & Qt::WindowType_Mask) == Qt::Widget;
        setFocusPolicy(paints && !child ? Qt::StrongFocus : Qt::NoFocus);
        if (paints)
            setAttribute(Qt::WA_OpaquePaintEvent);
    }
    HWND hwnd() const { return hwnd_; }
    // The vertical scroll bar of a WS_VSCROLL window, made on first use.
    QScrollBar *vbar() {
        if (!vbar_) {
            vbar_ = new QScrollBar(Qt::Vertical, this);
            vbar_->hide();
            QObject::connect(vbar_, &QAbstractSlider::actionTriggered, vbar_, [this](int action) {
                if (g_syncing)
                    return;
                WORD req;
                switch (action) {
                case QAbstractSlider::SliderSingleStepAdd:
                    req = SB_LINEDOWN;
                    break;
                case QAbstractSlider::SliderSingleStepSub:
                    req = SB_LINEUP;
                    break;
                case QAbstractSlider::SliderPageStepAdd:
                    req = SB_PAGEDOWN;
                    break;
                case QAbstractSlider::SliderPageStepSub:
                    req = SB_PAGEUP;
                    break;
                case QAbstractSlider::SliderToMinimum:
                    req = SB_TOP;
                    break;
                case QAbstractSlider::SliderToMaximum:
                    req = SB_BOTTOM;
                    break;
                case QAbstractSlider::SliderMove:
                    req = SB_THUMBTRACK;
                    break;
                default:
                    return;
                }
                scroll_user_action(hwnd_, req, vbar_->sliderPosition());
            });
            QObject::connect(vbar_, &QAbstractSlider::sliderReleased, vbar_, [this] {
                if (!g_syncing)
                    scroll_user_action(hwnd_, SB_ENDSCROLL, vbar_->sliderPosition());
            });
        }
        return vbar_;
    }

protected:
    bool event(QEvent *e) override {
        // Tab and Backtab belong to the window procedure, not to Qt's focus chain.
        if (paints_ && e->type() == QEvent::KeyPress) {
            auto *k = static_cast<QKeyEvent *>(e);
            if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
                keyPressEvent(k);
                return true;
            }
        }
        return QWidget::event(e);
    }
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        std::vector<uint32_t> px;
        int w = 0, h = 0;
        if (paints_ && window_frame(hwnd_, px, w, h)) {
            QImage img(reinterpret_cast<const uchar *>(px.data()), w, h, w * 4, QImage::Format_RGB32);
            p.drawImage(0, 0, img);
            RECT cr;
            GetClientRect(hwnd_, &cr);
            if (w != cr.right || h != cr.bottom)
                InvalidateRect(hwnd_, nullptr, FALSE); // the procedure paints the new size
        } else {
            p.fillRect(rect(), palette().window());
            if (paints_)
                InvalidateRect(hwnd_, nullptr, FALSE);
        }
    }
    void mousePressEvent(QMouseEvent *e) override { button(e, true); }
    void mouseDoubleClickEvent(QMouseEvent *e) override { button(e, true); }
    void mouseReleaseEvent(QMouseEvent *e) override { button(e, false); }
    void mouseMoveEvent(QMouseEvent *e) override {
        QPoint p = client_point(hwnd_, e->position().toPoint());
        input_mouse_move(hwnd_, p.x(), p.y(), keys_of(e->buttons(), e->modifiers()));
    }
    void leaveEvent(QEvent *) override { input_mouse_leave(hwnd_); }
    void wheelEvent(QWheelEvent *e) override {
        QPoint p = client_point(hwnd_, e->position().toPoint());
        input_wheel(hwnd_, e->angleDelta().y(), p.x(), p.y(), keys_of(e->buttons(), e->modifiers()));
    }
    void keyPressEvent(QKeyEvent *e) override { key(e, true); }
    void keyReleaseEvent(QKeyEvent *e) override {
        if (!e->isAutoRepeat()) // Qt reports a repeat as release and press; Windows as presses only
            key(e, false);
    }
    void closeEvent(QCloseEvent *e) override {
        e->ignore(); // the window procedure decides (WM_CLOSE)
        PostMessageW(hwnd_, WM_CLOSE, 0, 0);
    }
    void resizeEvent(QResizeEvent *) override {
        if (vbar_) {
            int bw = GetSystemMetrics(SM_CXVSCROLL);
            vbar_->setGeometry(width() - bw, 0, bw, height());
        }
        from_qt();
    }
    void moveEvent(QMoveEvent *) override { from_qt(); }
    void dragEnterEvent(QDragEnterEvent *e) override {
        if (e->mimeData()->hasUrls())
            e->acceptProposedAction();
    }
    void dropEvent(QDropEvent *e) override {
        std::vector<std::u16string> paths;
        for (const QUrl &u : e->mimeData()->urls())
            if (u.isLocalFile())
                paths.push_back(us(u.toLocalFile()));
        QPoint p = e->position().toPoint();
        if (input_drop(hwnd_, paths, p.x(), p.y()))
            e->acceptProposedAction();
    }

private:
    void button(QMouseEvent *e, bool down) {
        UINT msg = 0;
        switch (e->button()) {
        case Qt::LeftButton:
            msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
            break;
        case Qt::RightButton:
            msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
            break;
        case Qt::MiddleButton:
            msg = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
            break;
        default:
            return;
        }
        QPoint p = client_point(hwnd_, e->position().toPoint());
        input_mouse_button(hwnd_, msg, p.x(), p.y(), keys_of(e->buttons(), e->modifiers()));
    }
    void key(QKeyEvent *e, bool down) {
        int vk = vk_from_qt_key(e->key(), unsigned(e->modifiers().toInt()));
        if (!vk)
            return;
        if (!paints_ && down && (vk == VK_ESCAPE || vk == VK_RETURN)) {
            dialog_key(hwnd_, vk);
            return;
        }
        input_key(hwnd_, vk, down);
    }
    void from_qt() {
        if (g_syncing || !isWindow())
            return;
        QRect g = geometry();
        RECT r;
        GetWindowRect(hwnd_, &r);
        if (r.left == g.x() && r.top == g.y() && r.right - r.left == g.width() &&
            r.bottom - r.top == g.height())
            return;
        RECT want{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
        bool sized = r.right - r.left != g.width() || r.bottom - r.top != g.height();
        if (sized) // the procedure may hold the size to its limits, as while a frame is dragged
            SendMessageW(hwnd_, WM_SIZING, WMSZ_BOTTOMRIGHT, reinterpret_cast<LPARAM>(&want));
        {
            SyncGuard guard; // the window manager moved or sized it: tell the procedure
            SetWindowPos(hwnd_, nullptr, want.left, want.top, want.right - want.left, want.bottom - want.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
        }
        if (sized && (want.right - want.left != g.width() || want.bottom - want.top != g.height()))
            sync(hwnd_, HOST_GEOMETRY); // held: put the widget back to the size the procedure kept
    }
    HWND hwnd_;
    bool paints_;
    QScrollBar *vbar_ = nullptr;
};

// --- snapshot of a record, taken under the lock

void sync_scroll(HWND hwnd, QWidget *q) {
    auto *h = dynamic_cast<HostWidget *>(q);
    if (!h)
        return;
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    bool shown;
    {
        std::lock_guard<std::recursive_mutex> lk(ui_mutex());
        WindowRec *w = window_rec(hwnd);
        if (!w || !(w->style & WS_VSCROLL))
            return;
        si = w->vscroll;
        shown = w->vscroll_shown;
    }
    QScrollBar *b = h->vbar();
    b->setRange(si.nMin, std::max(si.nMin, si.nMax - int(si.nPage) + 1));
    b->setPageStep(std::max(1, int(si.nPage)));
    b->setSingleStep(35);
    if (!b->isSliderDown())
        b->setValue(si.nPos);
    int bw = GetSystemMetrics(SM_CXVSCROLL);
    b->setGeometry(h->width() - bw, 0, bw, h->height());
    b->setVisible(shown);
}

void sync(HWND hwnd, unsigned what) {
    QWidget *q = widget_of(hwnd);
    RecInfo ri;
    if (!q || !info(hwnd, ri))
        return;
    SyncGuard guard;
    if (what & HOST_GEOMETRY) {
        QRect g(ri.rect.left, ri.rect.top, ri.rect.right - ri.rect.left, ri.rect.bottom - ri.rect.top);
        // A tab control's row of tabs is at its top; the pages lie over the rest.
        if (qobject_cast<QTabBar *>(q))
            g.setHeight(std::min(g.height(), q->sizeHint().height()));
        // A combo box's height includes its drop-down list; the closed box is one line high.
        if (qobject_cast<QComboBox *>(q))
            g.setHeight(std::min(g.height(), q->sizeHint().height()));
        if (q->geometry() != g)
            q->setGeometry(g);
    }
    if (what & HOST_TEXT) {
        if (q->isWindow())
            q->setWindowTitle(qs(ri.text));
        else
            sync_control(hwnd, q);
    }
    if (what & (HOST_CONTROL))
        sync_control(hwnd, q);
    // Qt would disable a top-level window's owned windows with it, which Windows does not: a disabled
    // top-level window only stops taking input (the input routing checks it), and keeps its look.
    if ((what & HOST_ENABLED) && !q->isWindow())
        q->setEnabled(ri.enabled);
    if (what & HOST_OPACITY && q->isWindow())
        q->setWindowOpacity(ri.opacity / 255.0);
    if (what & HOST_STYLE) {
        q->setLayoutDirection((ri.exstyle & WS_EX_LAYOUTRTL) ? Qt::RightToLeft : Qt::LeftToRight);
        q->setAcceptDrops(ri.accept_files);
        apply_font(q, ri.font);
        for (HWND c : window_children(hwnd)) // mirroring moves the children
            sync(c, HOST_GEOMETRY);
    }
    if (what & HOST_FRAME)
        q->update();
    if (what & (HOST_SCROLL | HOST_GEOMETRY))
        sync_scroll(hwnd, q);
    if ((what & HOST_VISIBLE) && ri.visible && (ri.cls == u"#32770")) {
        apply_colors(hwnd, q); // the dialog's background (WM_CTLCOLORDLG)
        // The controls were made before the dialog procedure could answer WM_CTLCOLORSTATIC: ask again.
        for (HWND c : window_children(hwnd))
            if (QWidget *cq = widget_of(c); cq && qobject_cast<QLabel *>(cq))
                apply_colors(c, cq);
    }
    if (what & HOST_VISIBLE) {
        if (!ri.visible)
            q->hide();
        else if (q->isWindow() && ri.maximized)
            q->showMaximized();
        else if (q->isWindow() && ri.minimized)
            q->showMinimized();
        else
            q->show();
    }
    if (what & HOST_FOCUS)
        q->setFocus(Qt::OtherFocusReason);
}

void on_created(HWND hwnd) {
    if (!g_active || widget_of(hwnd))
        return;
    if (!on_gui_thread()) {
        QMetaObject::invokeMethod(
            qApp, [hwnd] { on_created(hwnd); }, Qt::QueuedConnection);
        return;
    }
    RecInfo ri;
    if (!info(hwnd, ri))
        return;
    QWidget *parent = ri.parent ? widget_of(ri.parent) : (ri.owner ? widget_of(ri.owner) : nullptr);
    if (ri.parent && !parent)
        return; // a child of a window without a widget
    QWidget *q = nullptr;
    if (ri.parent)
        q = make_control(hwnd, ri, parent);
    if (!q) {
        bool dialog = ri.cls == u"#32770" || ri.cls == u"crvnpropsheet";
        Qt::WindowFlags f = Qt::Widget;
        if (!ri.parent) {
            if (dialog)
                f = Qt::Dialog;
            else if ((ri.style & WS_POPUP) && !(ri.style & WS_CAPTION))
                f = Qt::ToolTip | Qt::FramelessWindowHint;
            else
                f = Qt::Window;
            if (ri.exstyle & WS_EX_TOPMOST)
                f |= Qt::WindowStaysOnTopHint;
            if (ri.exstyle & WS_EX_NOACTIVATE)
                f |= Qt::WindowDoesNotAcceptFocus;
        }
        auto *h = new HostWidget(hwnd, !dialog, parent, f);
        if (ri.exstyle & WS_EX_TRANSPARENT)
            h->setAttribute(Qt::WA_TransparentForMouseEvents);
        if (ri.exstyle & WS_EX_NOACTIVATE)
            h->setAttribute(Qt::WA_ShowWithoutActivating);
        if (dialog && ri.owner)
            h->setWindowModality(Qt::WindowModal);
        if (dialog)
            h->setAutoFillBackground(true);
        q = h;
    }
    q->setProperty("crvn_hwnd", QVariant::fromValue<qulonglong>(reinterpret_cast<uintptr_t>(hwnd)));
    if (ri.parent && !dynamic_cast<HostWidget *>(q)) {
        install_control_filter(q);
    }
    g_widgets[hwnd] = q;
    sync(hwnd,
         HOST_GEOMETRY | HOST_TEXT | HOST_CONTROL | HOST_ENABLED | HOST_OPACITY | HOST_STYLE | HOST_VISIBLE);
    // Children made while this window was being created (in its WM_CREATE) had no parent widget yet.
    for (HWND c : window_children(hwnd))
        if (!widget_of(c))
            on_created(c);
}

void on_destroyed(HWND hwnd) {
    if (!on_gui_thread()) { // the widget table belongs to the GUI thread
        QMetaObject::invokeMethod(
            qApp, [hwnd] { on_destroyed(hwnd); }, Qt::QueuedConnection);
        return;
    }
    auto it = g_widgets.find(hwnd);
    if (it == g_widgets.end())
        return;
    QPointer<QWidget> q = it->second;
    g_widgets.erase(it);
    if (!q)
        return;
    auto drop = [q] {
        if (q) {
            q->hide();
            q->deleteLater(); // it may be inside one of its own signals
        }
    };
    drop();
}

void on_changed(HWND hwnd, unsigned what) {
    if (!g_active)
        return;
    if (!on_gui_thread()) {
        QMetaObject::invokeMethod(
            qApp, [hwnd, what] { sync(hwnd, what); }, Qt::QueuedConnection);
        return;
    }
    sync(hwnd, what);
}

// Our queue is served from Qt's loop too, so nested Qt loops (menus, message boxes) keep it running.
class Pump : public QObject {
public:
    static QEvent::Type type() {
        static int t = QEvent::registerEventType();
        return QEvent::Type(t);
    }
    Pump() {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { run(); });
    }
    void request() {
        if (!posted_.exchange(true))
            QCoreApplication::postEvent(this, new QEvent(type()));
    }
    bool event(QEvent *e) override {
        if (e->type() == type()) {
            posted_ = false;
            run();
            return true;
        }
        return QObject::event(e);
    }

private:
    void run() {
        // A bounded share, so that Qt's own events keep flowing while messages keep coming.
        if (pump_messages(500) == 500)
            request();
        uint64_t d = loop_next_deadline();
        if (d != UINT64_MAX) {
            uint64_t now = loop_now();
            timer_.start(int(std::min<uint64_t>(d > now ? d - now : 0, 1u << 30)));
        }
    }
    std::atomic<bool> posted_{false};
    QTimer timer_;
};
Pump *g_pump = nullptr;

class QtWaiter : public LoopWaiter {
public:
    void wait(int64_t timeout_ms) override {
        // A thread of its own (a dialog of a worker thread) waits on its queue; Qt's events are the
        // GUI thread's.
        if (!on_gui_thread()) {
            poll_->wait(timeout_ms);
            return;
        }
        if (timeout_ms == 0) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            return;
        }
        QTimer t;
        t.setSingleShot(true);
        if (timeout_ms > 0)
            t.start(int(std::min<int64_t>(timeout_ms, 1 << 30)));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    void wake() override {
        poll_->wake();
        if (g_pump)
            g_pump->request();
        if (qApp)
            if (auto *d = QAbstractEventDispatcher::instance(qApp->thread()))
                d->wakeUp();
    }
    void add_fd(int fd, std::function<void()> cb) override {
        auto make = [this, fd, cb] {
            remove_fd(fd);
            auto *n = new QSocketNotifier(fd, QSocketNotifier::Read);
            QObject::connect(n, &QSocketNotifier::activated, n, [cb] { cb(); });
            notifiers_[fd] = n;
        };
        if (on_gui_thread())
            make();
        else
            QMetaObject::invokeMethod(qApp, make, Qt::QueuedConnection);
    }
    void remove_fd(int fd) override {
        auto it = notifiers_.find(fd);
        if (it == notifiers_.end())
            return;
        delete it->second;
        notifiers_.erase(it);
    }

private:
    std::map<int, QSocketNotifier *> notifiers_;
    std::unique_ptr<LoopWaiter> poll_ = make_poll_waiter();
};
QtWaiter *g_waiter = nullptr;

// The window records' host while Qt runs: every window gets its widget.
class QtWindowHost final : public WindowHost {
public:
    void created(HWND hwnd) override { on_created(hwnd); }
    void destroyed(HWND hwnd) override { on_destroyed(hwnd); }
    void changed(HWND hwnd, unsigned what) override { on_changed(hwnd, what); }
};

} // namespace

bool qt_host_start() {
    if (g_active)
        return true;
    if (!QCoreApplication::instance()) {
        if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
            return false;
        static int argc = 1;
        static char name[] = "corvane";
        static char *argv[] = {name, nullptr};
        g_owned_app = new QApplication(argc, argv);
    } else if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        return false;
    }
    g_active = true;
    g_pump = new Pump;
    g_waiter = new QtWaiter;
    set_loop_waiter(g_waiter);
    if (!g_desktop)
        g_desktop = make_qt_desktop(widget_of);
    set_desktop(g_desktop);
    static QtWindowHost host;
    set_window_host(&host);
    // Windows made before the host started get their widgets now, parents first.
    std::vector<HWND> all;
    {
        std::lock_guard<std::recursive_mutex> lk(ui_mutex());
        for (WindowRec *w : window_all_sorted())
            if (!w->destroying)
                all.push_back(w->handle);
    }
    for (HWND h : all)
        on_created(h);
    return true;
}

void qt_host_stop() {
    if (!g_active)
        return;
    set_window_host(nullptr);
    set_loop_waiter(nullptr);
    set_desktop(nullptr);
    for (auto &[h, q] : g_widgets)
        if (q && !q->parentWidget())
            delete q.data();
    g_widgets.clear();
    delete g_waiter;
    g_waiter = nullptr;
    delete g_pump;
    g_pump = nullptr;
    g_active = false;
    QCoreApplication::processEvents();
}

bool qt_host_active() {
    return g_active;
}

void qt_host_process_events() {
    if (g_active)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool qt_host_save_png(HWND hwnd, const char *path) {
    QWidget *q = widget_of(hwnd);
    if (!q || !path)
        return false;
    return q->grab().save(QString::fromUtf8(path), "PNG");
}

void qt_error_box(const char16_t *text, const char16_t *title) {
    if (g_active && on_gui_thread()) {
        MessageBoxW(desktop_owner(), text, title, MB_OK | MB_ICONERROR);
        return;
    }
    std::u16string t = title ? title : u"", m = text ? text : u"";
    std::fprintf(stderr, "%s: %s\n", QString::fromUtf16(t.data(), qsizetype(t.size())).toUtf8().constData(),
                 QString::fromUtf16(m.data(), qsizetype(m.size())).toUtf8().constData());
}
