/*
 * Checks the status window from its two static helpers, caption text and label height, up to live
 * objects. A live test builds a CStatusThread, sets its flags and calls SetText, after which
 * Dialog() gives the window to look at. Deliver or a timed wait then lets queued work reach the
 * widgets, and Stop ends the run. The order matters: Dialog() is null after Stop(true), and stays
 * null when the object is switched off before SetText.
 */
#include "framework/ui/StatusThread.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The second pass gives a turn to whatever the handlers of the first pass may have queued.
void Deliver()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

TEST(UiStatusWindow, CaptionShowsTitleAndElapsedTime)
{
    EXPECT_EQ(CStatusThreadDlg::CaptionText(QStringLiteral("Сохранение настроек"), 65),
              QStringLiteral("Сохранение настроек - 1:05"));
    // With an empty title the " - " separator goes too, and 65 s is left as 1:05.
    EXPECT_EQ(CStatusThreadDlg::CaptionText(QString(), 65), QStringLiteral("1:05"));
    EXPECT_EQ(CStatusThreadDlg::CaptionText(QStringLiteral("Восстановление..."), 0),
              QStringLiteral("Восстановление... - 0:00"));
}

TEST(UiStatusWindow, FitHeightIsCapped)
{
    // The results fit a margin of 10 with a ceiling of 500: 20 gives 30, 490 just reaches 500, and
    // 2000 is cut to 500.
    EXPECT_EQ(CStatusThreadDlg::FitHeight(20), 30);
    EXPECT_EQ(CStatusThreadDlg::FitHeight(490), 500);
    EXPECT_EQ(CStatusThreadDlg::FitHeight(2000), 500);
}

TEST(UiStatusWindow, TextsAreRateLimitedUnlessForced)
{
    CStatusThread status(nullptr, QStringLiteral("Сохранение настроек"), nullptr, false, false);
    status.m_bShowCancel = false;
    // The clock is set again to the same reading before the text that must be dropped, so that
    // only that call's own time counts against the 0.2 s, however slow the window's making was.
    status.CRealtimeObject::Start(1000);
    status.SetText(QStringLiteral("Ожидание"));
    ASSERT_NE(status.Dialog(), nullptr);
    EXPECT_TRUE(status.Dialog()->isVisible());
    Deliver();
    EXPECT_EQ(status.Dialog()->StaticText(), QStringLiteral("Ожидание"));
    EXPECT_TRUE(status.Dialog()->windowTitle().startsWith(QStringLiteral("Сохранение настроек")));

    status.CRealtimeObject::Start(1000);
    status.SetText(QStringLiteral("второй"));
    Deliver();
    EXPECT_EQ(status.Dialog()->StaticText(), QStringLiteral("Ожидание")) << "within 0.2 s: dropped";
    // The clock still reads 1000, so the two true arguments are what gets this text past the
    // limit.
    status.SetText(QStringLiteral("третий"), true, true);
    Deliver();
    EXPECT_EQ(status.Dialog()->StaticText(), QStringLiteral("третий")) << "forced";
    status.CRealtimeObject::Start(1010);   // the clock moves on by 10 s
    status.SetText(QStringLiteral("четвёртый"));
    Deliver();
    EXPECT_EQ(status.Dialog()->StaticText(), QStringLiteral("четвёртый"));
    status.Stop(true);
    EXPECT_EQ(status.Dialog(), nullptr);
}

TEST(UiStatusWindow, LongTextGrowsAndShortTextShrinksTheWindow)
{
    CStatusThread status(nullptr, QString(), nullptr, false, false);
    status.SetText(QStringLiteral("коротко"));
    Deliver();
    CStatusThreadDlg* dlg = status.Dialog();
    ASSERT_NE(dlg, nullptr);
    auto* label = qobject_cast<QLabel*>(GetDlgItem(dlg, IDC_STATUSTHREAD_TEXT));
    QWidget* cancel = GetDlgItem(dlg, IDC_STATUSTHREAD_CANCEL);
    ASSERT_NE(label, nullptr);
    const int shortHeight = label->height();
    const int dialogHeight = dlg->height();
    // bottom() is one less than top plus height, but the gap is taken the same way later, so the
    // offset cancels out.
    const int gap = cancel->y() - label->geometry().bottom();

    QString longText;
    // 400 words of 6 characters make 2400, enough to push the label to its cap.
    for (int i = 0; i < 400; ++i)
        longText += QStringLiteral("слово ");
    status.SetText(longText, true, true);
    Deliver();
    EXPECT_EQ(label->height(), 500);
    EXPECT_EQ(cancel->y() - label->geometry().bottom(), gap) << "the button moves with the text";
    // The dialog grows by just what the label gains: from a label height of 30, for example, by
    // 470.
    EXPECT_EQ(dlg->height(), dialogHeight + 500 - shortHeight);

    // Going back to the first text must restore both heights exactly, so growth may not add up
    // over repeated texts.
    status.SetText(QStringLiteral("коротко"), true, true);
    Deliver();
    EXPECT_EQ(label->height(), shortHeight);
    EXPECT_EQ(dlg->height(), dialogHeight);
    status.Stop(true);
}

TEST(UiStatusWindow, CancelWithACallersEventSignalsAndStays)
{
    // Declared before the status object that gets its address, so it is destroyed after it.
    Event cancelEvent;
    CStatusThread status(nullptr, QStringLiteral("t"), &cancelEvent, false, false);
    status.SetText(QStringLiteral("x"));
    auto* cancel = qobject_cast<QPushButton*>(GetDlgItem(status.Dialog(), IDC_STATUSTHREAD_CANCEL));
    ASSERT_NE(cancel, nullptr);
    EXPECT_TRUE(cancel->isVisible());
    EXPECT_EQ(cancel->text(), QStringLiteral("Отмена"));
    cancel->click();
    EXPECT_TRUE(cancelEvent.isSet());
    EXPECT_FALSE(cancel->isEnabled());
    QTest::qWait(40);
    EXPECT_TRUE(status.Dialog()->isVisible()) << "stays until stopped";
    status.Stop(true);
}

TEST(UiStatusWindow, CancelWithoutAnEventHidesTheWindow)
{
    CStatusThread status(nullptr, QStringLiteral("t"), nullptr, false, false);
    status.SetText(QStringLiteral("x"));
    QTest::keyClick(status.Dialog(), Qt::Key_Escape);   // Esc acts as Cancel
    EXPECT_TRUE(status.IsCancelled());
    ASSERT_NE(status.Dialog(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&status] { return !status.Dialog()->isVisible(); }, 5000));
    status.Stop(true);
}

TEST(UiStatusWindow, WithoutCancelNothingCancelsAndEscapeKeepsTheWindow)
{
    CStatusThread status(nullptr, QStringLiteral("t"), nullptr, false, false);
    status.m_bShowCancel = false;
    status.SetText(QStringLiteral("x"));
    // The button is hidden, not missing: GetDlgItem still finds it.
    EXPECT_FALSE(GetDlgItem(status.Dialog(), IDC_STATUSTHREAD_CANCEL)->isVisible());
    QTest::keyClick(status.Dialog(), Qt::Key_Escape);
    // An accepted close() would hide the widget, so the visibility check below shows that the
    // request was refused.
    status.Dialog()->close();
    QTest::qWait(30);
    EXPECT_FALSE(status.IsCancelled());
    EXPECT_TRUE(status.Dialog()->isVisible());
    status.Stop(true);
    EXPECT_EQ(status.Dialog(), nullptr);
}

TEST(UiStatusWindow, AutoDeleteObjectGoesAwayAfterStop)
{
    // This object deletes itself, so it must come from new; QPointer turns null at the deletion
    // and makes it observable.
    QPointer<CStatusThread> status = new CStatusThread(nullptr, QStringLiteral("Восстановление..."), nullptr, true, false);
    status->m_bShowCancel = false;
    status->SetText(QStringLiteral("Ожидание"));
    QPointer<CStatusThreadDlg> dlg = status->Dialog();
    status->Stop(false);
    // Waits up to 500 rounds of 10 ms, about 5 s, and leaves early once both objects are gone.
    for (int i = 0; i < 500 && (status || dlg); ++i) {
        QTest::qWait(10);
        // processEvents by itself leaves deleteLater requests pending here, so they are sent
        // explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_FALSE(dlg);
    EXPECT_FALSE(status);
}

TEST(UiStatusWindow, SwitchedOffShowsNothing)
{
    CStatusThread status(nullptr, QStringLiteral("t"), nullptr, false, false);
    status.m_bSwitchedOff = true;
    status.SetText(QStringLiteral("x"));
    EXPECT_EQ(status.Dialog(), nullptr);
    EXPECT_FALSE(status.IsStarted());
}

TEST(UiStatusWindow, CaptionTickCountsSeconds)
{
    CStatusThread status(nullptr, QStringLiteral("Сохранение настроек"), nullptr, false, false);
    status.SetText(QStringLiteral("x"));
    // Called directly to avoid waiting for real time; the 0.4 s does not show in the caption.
    status.Dialog()->UpdateCaption(65.4);
    EXPECT_EQ(status.Dialog()->windowTitle(), QStringLiteral("Сохранение настроек - 1:05"));
    status.Stop(true);
}

} // namespace
