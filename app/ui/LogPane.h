#pragma once
// The protocol log below the detail area: a header with "Protokoll" and the
// "Leeren" button, and the store's log in a monospaced, selectable,
// scrolling text of fixed height (or the note that it is empty).
#include <QFrame>

class QPlainTextEdit;

namespace brelvaro::model {
class DiskStore;
}

namespace brelvaro::ui {

class LogPane : public QFrame {
public:
    explicit LogPane(model::DiskStore& store, QWidget* parent = nullptr);

private:
    void showLog();

    model::DiskStore& m_store;
    QPlainTextEdit* m_text;
};

} // namespace brelvaro::ui
