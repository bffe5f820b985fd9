#include "ui/feedwindow.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

FeedWindow::FeedWindow(const QString& windowClass)
    : QWidget(nullptr, Qt::Window)
{
    setObjectName(windowClass);
    setAttribute(Qt::WA_NativeWindow);
    setWindowTitle(QString());
    const WId id = winId(); // the native window exists from now on, never shown
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    // WM_CLASS: instance name and class name, each ended by a NUL.
    const QByteArray value = windowClass.toLatin1() + '\0' + windowClass.toLatin1() + '\0';
    xcb_change_property(x11->connection(), XCB_PROP_MODE_REPLACE, xcb_window_t(id), XCB_ATOM_WM_CLASS,
                        XCB_ATOM_STRING, 8, quint32(value.size()), value.constData());
    xcb_flush(x11->connection());
}
