#include "app/ui/Card.h"

#include <QPainter>
#include <QVBoxLayout>

#include "app/ui/Tint.h"

namespace brelvaro::ui {

Card::Card(const QColor& color, double strength, QWidget* parent)
    : QFrame(parent)
    , m_color(color)
    , m_strength(strength)
    , m_body(new QVBoxLayout(this))
{
    m_body->setContentsMargins(16, 16, 16, 16);
    m_body->setSpacing(8);
    // As high as the content needs at the card's width: wrapped texts and
    // wrapped button rows take more height when the window is narrow.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void Card::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(Tint::withAlpha(m_color, 0.22), 1));
    painter.setBrush(Tint::withAlpha(m_color, m_strength));
    painter.drawRoundedRect(box, 12, 12);
}

} // namespace brelvaro::ui
