#pragma once
// The sheet that confirms an erase: what will be lost, the name, the format
// and (for a whole disk) the partition table, the name as it will really be
// written when the format changes it, and the warning that an NTFS volume
// stays read-only while the system's driver is chosen. Starts fresh for
// every request; "Abbrechen" and Escape close it without formatting.
// Deletes itself when closed.
#include <QDialog>

#include "app/model/FSChoice.h"
#include "app/model/FormatRequest.h"
#include "app/model/PartitionScheme.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace brelvaro::model {
class DiskStore;
}

namespace brelvaro::ui {

class FormatSheet : public QDialog {
public:
    FormatSheet(model::DiskStore& store, const model::FormatRequest& request, QWidget* parent = nullptr);

    const model::FormatRequest& request() const { return m_request; }
    model::FSChoice choice() const;
    model::PartitionScheme scheme() const;
    // The hint for a name and a format; empty when the name is kept as typed.
    static QString nameHint(const QString& name, model::FSChoice choice);

private:
    void showHints();
    void confirm();

    model::DiskStore& m_store;
    model::FormatRequest m_request;
    QLineEdit* m_name;
    QComboBox* m_format;
    QComboBox* m_scheme = nullptr;
    QLabel* m_hint;
    QLabel* m_warning;
};

} // namespace brelvaro::ui
