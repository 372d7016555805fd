#pragma once
// The head of a detail view: a 64-point tile, the title in bold and the
// subtitle below it, and the green "Gesperrt" badge when the disk is
// locked against formatting.
#include <QColor>
#include <QWidget>

namespace brelvaro::ui {

class DetailHeader : public QWidget {
public:
    DetailHeader(const QString& symbol, const QColor& color, const QString& title, const QString& subtitle,
                 bool locked, QWidget* parent = nullptr);
};

} // namespace brelvaro::ui
