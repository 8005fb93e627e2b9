// Texts are shown as they stand: labels, tool tips and both message boxes never take a text
// (from a language file, a detector or a file name) for markup.

#include "framework/ui/DynDialog.h"
#include "framework/ui/MessageBox.h"
#include "framework/ui/Window.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QStringList kTexts = {
    QStringLiteral("<b>Получить</b>"),
    QStringLiteral("<img src=x>"),
    QStringLiteral("<b>&amp; &lt;</b>"),
    QStringLiteral("a <i>b</i>  c"),
    QStringLiteral("1 < 2 > 0"),
    QStringLiteral("Путь к файлу"),
};

// What Qt shows of a tool tip: it takes the text for rich text when it looks like markup.
QString ShownToolTip(const QString& tip)
{
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

// The label of a box that shows the text.
const QLabel* LabelShowing(const QWidget* box, const QString& text)
{
    for (const QLabel* label : box->findChildren<QLabel*>()) {
        if (label->text() == text)
            return label;
    }
    return nullptr;
}

TEST(PlainText, LabelsAndToolTipsShowTheirTextAsItStands)
{
    for (const QString& text : kTexts) {
        SCOPED_TRACE(text.toStdString());
        const std::unique_ptr<QLabel> made(NewPlainLabel(text, nullptr));
        EXPECT_EQ(made->textFormat(), Qt::PlainText);
        EXPECT_EQ(made->text(), text);

        // A label made elsewhere (with Qt's guess at the format) whose text is set as a
        // control's window text.
        QWidget parent;
        auto* other = new QLabel(&parent);
        SetWidgetText(other, text);
        EXPECT_EQ(other->textFormat(), Qt::PlainText);
        EXPECT_EQ(GetWidgetText(other), text);

        DIALOG_ITEM item;
        item.kind = DYNKIND_STATIC;
        item.caption = text;
        item.style = WS_CHILD | WS_VISIBLE;
        auto* fromTable = qobject_cast<QLabel*>(CreateDialogItemWidget(item, &parent, parent.font()));
        ASSERT_NE(fromTable, nullptr);
        EXPECT_EQ(fromTable->textFormat(), Qt::PlainText);

        QWidget tipped;
        SetPlainToolTip(&tipped, text);
        EXPECT_EQ(ShownToolTip(tipped.toolTip()), text);
        EXPECT_EQ(ShownToolTip(PlainToolTip(text)), text);
    }
}

TEST(PlainText, BothMessageBoxesShowTheirTextAsItStands)
{
    struct Case {
        const char* name;
        UINT type;
    };
    const Case cases[] = {
        {"the framework's box", MB_OK | MB_ICONWARNING | MB_NOSOUND},
        {"the platform's box for system-modal errors", MB_OK | MB_ICONERROR | MB_SYSTEMMODAL | MB_NOSOUND},
    };
    for (const Case& c : cases) {
        for (const QString& text : kTexts) {
            SCOPED_TRACE(std::string(c.name) + ": " + text.toStdString());
            bool seen = false;
            QTimer::singleShot(0, [&] {
                QWidget* box = QApplication::activeModalWidget();
                ASSERT_NE(box, nullptr);
                const QLabel* label = LabelShowing(box, text);
                ASSERT_NE(label, nullptr);
                EXPECT_EQ(label->textFormat(), Qt::PlainText);
                if (auto* platform = qobject_cast<QMessageBox*>(box)) {
                    EXPECT_EQ(platform->textFormat(), Qt::PlainText);
                }
                seen = true;
                for (QPushButton* button : box->findChildren<QPushButton*>()) {
                    if (button->isVisible()) {
                        button->click();
                        break;
                    }
                }
            });
            EXPECT_EQ(ShowMessageDialog(nullptr, text, QStringLiteral("c"), c.type), IDOK);
            EXPECT_TRUE(seen);
        }
    }
}

}  // namespace
