#pragma once
// What the detail area shows when nothing is selected: a large grey drive,
// a title and a line on what to attach.
#include <QWidget>

namespace brelvaro::ui {

class EmptyState : public QWidget {
public:
    EmptyState(const QString& symbol, const QString& title, const QString& description, QWidget* parent = nullptr);
};

} // namespace brelvaro::ui
