/*
 * Shows the store's log and offers a button to clear it. The button acts on the store, not on the
 * text; logChanged leads back to showLog, which rewrites the whole text and scrolls to the end.
 */
#include "app/ui/LogPane.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/model/DiskStore.h"

namespace brelvaro::ui {

LogPane::LogPane(model::DiskStore& store, QWidget* parent)
    : QFrame(parent)
    , m_store(store)
    , m_text(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("logPane"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 6, 12, 6);
    auto* title = new QLabel(QStringLiteral("Protokoll"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* clear = new QPushButton(QStringLiteral("Leeren"), this);
    clear->setObjectName(QStringLiteral("clearLogButton"));
    clear->setAccessibleName(QStringLiteral("Leeren"));
    clear->setAutoDefault(false);
    // Only the store is cleared here; the text on screen changes when logChanged arrives.
    connect(clear, &QPushButton::clicked, this, [this] { m_store.clearLog(); });
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(clear);
    column->addLayout(header);

    m_text->setObjectName(QStringLiteral("logText"));
    m_text->setAccessibleName(QStringLiteral("Protokoll"));
    m_text->setReadOnly(true);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setFixedHeight(150);
    m_text->setContentsMargins(12, 0, 12, 8);
    m_text->document()->setDocumentMargin(8);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The floor is 7 points: 10 gives 9, while 7 would give 6.3 and is raised. A font sized in
    // pixels reports -1 and also ends at 7.
    mono.setPointSizeF(std::max(7.0, mono.pointSizeF() * 0.9));
    m_text->setFont(mono);
    column->addWidget(m_text);
    connect(&store, &model::DiskStore::logChanged, this, &LogPane::showLog);
    // Shows what was logged before the pane existed.
    showLog();
}

void LogPane::showLog()
{
    const QString& log = m_store.log();
    m_text->setPlainText(log.isEmpty() ? QStringLiteral("Noch keine Einträge.") : log);
    // The maximum is read after the text is set, since it depends on the new content. An update
    // therefore moves to the last entry even if the user had scrolled up.
    m_text->verticalScrollBar()->setValue(m_text->verticalScrollBar()->maximum());
}

} // namespace brelvaro::ui
