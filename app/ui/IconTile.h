#pragma once
// A square tile with a symbol: a rounded square (corners 0.26 of the edge)
// shaded from the colour at 0.85 at the top to the full colour at the
// bottom, the symbol white in its middle at about half the edge. The whole
// tile can be dimmed (an unmounted volume in the sidebar).
#include <QColor>
#include <QString>
#include <QWidget>

namespace brelvaro::ui {

class IconTile : public QWidget {
public:
    IconTile(const QString& symbol, const QColor& color, int size, QWidget* parent = nullptr);
    QString symbol() const { return m_symbol; }
    QColor color() const { return m_color; }

    static void paint(QPainter& painter, const QRectF& box, const QString& symbol, const QColor& color,
                      double opacity = 1.0);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QColor m_color;
};

} // namespace brelvaro::ui
