// TMain and the on-screen keyboard: the input method's visibility and keyboard rectangle become the
// keyboard-shown and keyboard-hidden reactions that hand the last valid bounds to the object controller.
#include "shell/main_form.h"

#include "foundation/debug_log.h"
#include "foundation/jump_history.h"
#include "foundation/tasks.h"
#include "shell/box_front.h"
#include "shell/obj_ctrl.h"

#include <QGuiApplication>
#include <QInputMethod>

namespace {

const QString kVkb = QStringLiteral("VKB");

// A keyboard reported lower than this is taken for a transient report (an accessory bar, a keyboard
// still moving in); the last real bounds stay in use.
constexpr int kMinValidHeight = 100;

} // namespace

void TMain::connectInputMethod()
{
    QInputMethod *im = QGuiApplication::inputMethod();
    if (!im)
        return;
    connect(im, &QInputMethod::visibleChanged, this, &TMain::inputMethodChanged);
    connect(im, &QInputMethod::keyboardRectangleChanged, this, &TMain::inputMethodChanged);
}

void TMain::inputMethodChanged()
{
    if (m_destroyed)
        return;
    QInputMethod *im = QGuiApplication::inputMethod();
    QRect bounds;
    bool visible = false;
    if (inputMethodState) {
        visible = inputMethodState(bounds);
    } else if (im) {
        visible = im->isVisible();
        bounds = im->keyboardRectangle().toAlignedRect();
    }
    // A new rectangle of a shown keyboard is reported as shown again; a hidden keyboard is reported
    // once, when it goes.
    if (visible) {
        m_vkbReportedVisible = true;
        Main_Keyboard_Show(im, true, bounds);
    } else if (m_vkbReportedVisible) {
        m_vkbReportedVisible = false;
        Main_Keyboard_Hide(im, false, bounds);
    }
}

bool TMain::VKB_CheckValidBounds(QObject *, bool, const QRect &bounds)
{
    if (bounds.height() >= kMinValidHeight) {
        m_vkbLastValidBounds = bounds;
        KQDebug_Write(kVkb, QStringLiteral("TMain.VKB_CheckValidBounds"),
                      QStringLiteral("----> Gültige Höhe erhalten: ") + QString::number(bounds.height()),
                      true);
    }
    return true;
}

void TMain::Main_Keyboard_Show(QObject *sender, bool keyboardVisible, const QRect &bounds)
{
    KQ_TRACE("TMain.Main_Keyboard_Show");
    ++m_vkbShows;
    KQDebug_Write(kVkb, QStringLiteral("TMain.Main_Keyboard_Show"),
                  QStringLiteral("----> Keyboard anzeigen: ") + QString::number(bounds.height()), true);
    VKB_CheckValidBounds(sender, keyboardVisible, bounds);
    if (m_objCtrl) {
        m_objCtrl->VKB_Set(m_vkbLastValidBounds);
        m_objCtrl->Navi_Update();
    }
    KQBox_CheckResize();
}

void TMain::Main_Keyboard_Hide(QObject *, bool, const QRect &bounds)
{
    KQ_TRACE("TMain.Main_Keyboard_Hide");
    KQDebug_Write(kVkb, QStringLiteral("TMain.Main_Keyboard_Hide"),
                  QStringLiteral("----> Keyboard verstecken: ") + QString::number(bounds.height()), true);
    // A keyboard shown again before the delay ran (focus moving between two inputs, or the resize pass
    // hiding and showing it for new bounds) keeps its state: resetting it then would take the room
    // away from a keyboard that is on screen.
    const quint64 showsBefore = m_vkbShows;
    QPointer<TMain> self(this);
    KQTask_RunDelayed(
        QStringLiteral("TMain.Main_Keyboard_Hide"),
        [self, showsBefore] {
            if (!self || self->m_destroyed)
                return;
            ++self->m_vkbHidePasses;
            if (self->m_vkbShows != showsBefore)
                return;
            if (self->m_objCtrl) {
                self->m_objCtrl->VKB_Reset();
                self->m_objCtrl->Navi_Update();
            }
            KQBox_CheckResize();
        },
        50);
}
