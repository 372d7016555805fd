/*
 * Fills a card with a usage bar and, below it, a row with the used and the free size. The used
 * part is derived from size minus free, so bar and labels rest on the two numbers given to the
 * constructor and don't follow later changes.
 */
#include "app/ui/UsageCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "app/ui/ByteCount.h"
#include "app/ui/SymbolDrawing.h"
#include "app/ui/Tint.h"

namespace brelvaro::ui {

UsageCard::UsageCard(const QColor& color, std::int64_t sizeBytes, std::int64_t freeBytes, QWidget* parent)
    : Card(color, 0.08, parent)
{
    setObjectName(QStringLiteral("usageCard"));
    // More free than total would give a negative size, so the used part stops at 0.
    const std::int64_t used = std::max<std::int64_t>(0, sizeBytes - freeBytes);
    auto* bar = new QProgressBar(this);
    bar->setObjectName(QStringLiteral("usageBar"));
    bar->setAccessibleName(QStringLiteral("Belegung"));
    bar->setTextVisible(false);
    // The bar counts in thousandths; sizes in bytes overflow an int.
    bar->setRange(0, 1000);
    // With 64 GB in total and 16 GB free the bar stands at 750. A size of 0 or less shows an empty
    // bar instead of dividing by it.
    bar->setValue(sizeBytes > 0 ? int(std::min<double>(1000.0, 1000.0 * double(used) / double(sizeBytes))) : 0);
    bar->setFixedHeight(11);
    // The background needs HexArgb, since name() alone drops the alpha and would make the grey
    // opaque.
    bar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 5px; }"
                                      " QProgressBar::chunk { background: %2; border-radius: 5px; }")
                           .arg(Tint::withAlpha(Tint::grey(), 0.25).name(QColor::HexArgb), color.name()));
    body()->addWidget(bar);

    auto* row = new QHBoxLayout;
    auto* dot = new QLabel(this);
    dot->setPixmap(SymbolDrawing::pixmap(QStringLiteral("circle.fill"), 12, color));
    auto* usedLabel = new QLabel(ByteCount::fileStyle(used) + QStringLiteral(" belegt"), this);
    usedLabel->setObjectName(QStringLiteral("usedLabel"));
    auto* freeLabel = new QLabel(ByteCount::fileStyle(freeBytes) + QStringLiteral(" frei"), this);
    freeLabel->setObjectName(QStringLiteral("freeLabel"));
    freeLabel->setStyleSheet(QStringLiteral("color: %1;").arg(Tint::secondaryText().name()));
    row->addWidget(dot);
    row->addWidget(usedLabel);
    row->addStretch(1);
    row->addWidget(freeLabel);
    body()->addLayout(row);
}

} // namespace brelvaro::ui
