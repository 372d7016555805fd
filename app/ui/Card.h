#pragma once
// A framed box for one block of the detail area: its content padded by 16
// on every side, on a rounded fill of the card's colour at the given
// strength, edged with the same colour at 0.22.
#include <QColor>
#include <QFrame>

class QVBoxLayout;

namespace brelvaro::ui {

class Card : public QFrame {
public:
    Card(const QColor& color, double strength, QWidget* parent = nullptr);
    QVBoxLayout* body() const { return m_body; }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
    double m_strength;
    QVBoxLayout* m_body;
};

} // namespace brelvaro::ui
