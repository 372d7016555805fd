/*
 * Builds a window-modal dialog from a title, a scrollable message label and an OK button that
 * accepts it. The constructor lays out the fixed parts; setMessage() then fills the label and fits
 * the dialog's size to the text, so it belongs before the dialog is shown. message() reads the
 * text back from the label, which is its only store.
 */
#include "app/ui/AlertDialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace brelvaro::ui {

AlertDialog::AlertDialog(QWidget* parent)
    : QDialog(parent)
    , m_message(new QLabel(this))
{
    setObjectName(QStringLiteral("alert"));
    setWindowTitle(QStringLiteral("Hinweis"));
    setWindowModality(Qt::WindowModal);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(10);
    auto* title = new QLabel(QStringLiteral("Hinweis"), this);
    title->setObjectName(QStringLiteral("alertTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    title->setFont(bold);
    column->addWidget(title);

    m_message->setObjectName(QStringLiteral("alertMessage"));
    m_message->setWordWrap(true);
    // Plain text keeps characters such as "<" in a message from being read as markup.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("alertScroll"));
    // The label follows the width of the scroll area, so its lines wrap there and no horizontal
    // bar is needed.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(m_message);
    column->addWidget(scroll, 1);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("alertOkButton"));
    ok->setAccessibleName(QStringLiteral("OK"));
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    column->addWidget(buttons);
    setMinimumWidth(420);
}

void AlertDialog::setMessage(const QString& message)
{
    m_message->setText(message);
    // The accessible name is cut to 200 characters so that a long report is not used as a name in
    // full.
    m_message->setAccessibleName(message.left(200));
    // Short messages make a small alert; long ones stop at a readable height.
    const int width = 440;
    const int textHeight = m_message->heightForWidth(width);
    // The 120 leaves room for title, button and margins: a text 100 high gives 480 by 220, and
    // from a text height of 300 on the dialog stays at 420. The max() covers the -1 that
    // heightForWidth() can return.
    resize(width + 40, std::min(420, std::max(0, textHeight) + 120));
}

QString AlertDialog::message() const
{
    return m_message->text();
}

} // namespace brelvaro::ui
