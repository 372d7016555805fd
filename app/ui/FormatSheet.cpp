/*
 * Collects the name, file system and partition table for one erase and hands them to the store
 * when confirmed. The constructor fills the controls, then connects them to showHints, which
 * recomputes the name hint, the read-only warning and the state of the table picker when the name,
 * format or driver changes. confirm reads the same controls through choice() and scheme(), so what
 * is displayed and what is sent come from one source.
 */
#include "app/ui/FormatSheet.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/model/DiskStore.h"
#include "app/model/NameCleaning.h"
#include "app/ui/ByteCount.h"
#include "app/ui/IconTile.h"
#include "app/ui/Tint.h"
#include "app/ui/TintedButton.h"

namespace brelvaro::ui {

namespace {

// Strips only spaces and tabs, and only at the ends, so "USB" with a tab before it and a space
// after it gives "USB". For text made of blanks alone, first reaches last and the result is empty.
QString trimmedOfBlanks(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && (text[first] == u' ' || text[first] == u'\t'))
        ++first;
    while (last > first && (text[last - 1] == u' ' || text[last - 1] == u'\t'))
        --last;
    return text.mid(first, last - first);
}

} // namespace

// Copies the request, because the caller's object may be a temporary, but keeps only a reference
// to the store, which must outlive the sheet.
FormatSheet::FormatSheet(model::DiskStore& store, const model::FormatRequest& request, QWidget* parent)
    : QDialog(parent)
    , m_store(store)
    , m_request(request)
    , m_name(new QLineEdit(this))
    , m_format(new QComboBox(this))
    , m_hint(new QLabel(this))
    , m_warning(new QLabel(this))
{
    setObjectName(QStringLiteral("formatSheet"));
    setWindowTitle(QStringLiteral("Formatieren"));
    setWindowModality(Qt::WindowModal);
    // Closing deletes the sheet, so it has to be created with new, and callers must not use the
    // pointer afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumWidth(500);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    header->addWidget(new IconTile(QStringLiteral("exclamationmark.triangle.fill"), Tint::red(), 52, this),
                      0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new QLabel(QStringLiteral("„") + request.title + QStringLiteral("“ formatieren"), this);
    title->setObjectName(QStringLiteral("sheetTitle"));
    title->setWordWrap(true);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.35);
    font.setBold(true);
    title->setFont(font);
    const QString size = ByteCount::fileStyle(request.size);
    auto* loss = new QLabel(request.wholeDisk ? QStringLiteral("Alle Daten und alle Partitionen auf diesem Laufwerk (")
                                                    + size + QStringLiteral(") werden gelöscht.")
                                              : QStringLiteral("Alle Daten auf dieser Partition (") + size
                                                    + QStringLiteral(") werden gelöscht."),
                            this);
    loss->setObjectName(QStringLiteral("sheetSubtitle"));
    loss->setWordWrap(true);
    loss->setStyleSheet(QStringLiteral("color: %1;").arg(Tint::secondaryText().name()));
    texts->addWidget(title);
    texts->addWidget(loss);
    header->addLayout(texts, 1);
    column->addLayout(header);

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setHorizontalSpacing(12);
    m_name->setObjectName(QStringLiteral("nameField"));
    m_name->setAccessibleName(QStringLiteral("Name"));
    // An empty suggestion is replaced by a default; the text is selected at the end of the
    // constructor, so typing overwrites it.
    m_name->setText(request.suggestedName.isEmpty() ? QStringLiteral("Ohne Namen") : request.suggestedName);
    form->addRow(QStringLiteral("Name"), m_name);
    m_format->setObjectName(QStringLiteral("formatPicker"));
    m_format->setAccessibleName(QStringLiteral("Format"));
    // Only what this system can make is offered.
    for (model::FSChoice choice : model::allFSChoices()) {
        // The enum value is stored as item data because skipped formats can make the row index
        // differ from it.
        if (model::traits(choice).canMake)
            m_format->addItem(model::traits(choice).label, int(choice));
    }
    m_format->setCurrentIndex(m_format->findData(int(model::FSChoice::ntfs)));
    form->addRow(QStringLiteral("Format"), m_format);
    // For a single partition no picker is created and m_scheme stays null; scheme() and showHints
    // test for that.
    if (request.wholeDisk) {
        m_scheme = new QComboBox(this);
        m_scheme->setObjectName(QStringLiteral("schemePicker"));
        m_scheme->setAccessibleName(QStringLiteral("Partitionstabelle"));
        for (model::PartitionScheme scheme : {model::PartitionScheme::gpt, model::PartitionScheme::mbr})
            m_scheme->addItem(model::label(scheme), int(scheme));
        form->addRow(QStringLiteral("Partitionstabelle"), m_scheme);
    }
    column->addLayout(form);

    m_hint->setObjectName(QStringLiteral("nameHint"));
    m_hint->setWordWrap(true);
    m_hint->setStyleSheet(QStringLiteral("color: %1;").arg(Tint::secondaryText().name()));
    m_warning->setObjectName(QStringLiteral("readOnlyWarning"));
    m_warning->setWordWrap(true);
    m_warning->setText(QStringLiteral("In den Einstellungen ist „System-Treiber (nur Lesen)“ gewählt: Das "
                                      "NTFS-Laufwerk ist nach dem Formatieren auf diesem Rechner nur lesbar."));
    m_warning->setStyleSheet(QStringLiteral("color: %1;").arg(Tint::orange().darker(115).name()));
    column->addWidget(m_hint);
    column->addWidget(m_warning);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    cancel->setObjectName(QStringLiteral("sheetCancelButton"));
    cancel->setAccessibleName(cancel->text());
    // Without autoDefault, Enter in the name field does not choose this button.
    cancel->setAutoDefault(false);
    cancel->setMinimumHeight(34);
    auto* erase = new TintedButton(QStringLiteral("sheetFormatButton"), QStringLiteral("Löschen und formatieren"),
                                   QStringLiteral("flame.fill"), Tint::red(), TintedButton::Weight::prominent, this);
    buttons->addWidget(cancel);
    buttons->addWidget(erase);
    column->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(erase, &QPushButton::clicked, this, &FormatSheet::confirm);
    connect(m_name, &QLineEdit::textChanged, this, &FormatSheet::showHints);
    connect(m_format, &QComboBox::currentIndexChanged, this, &FormatSheet::showHints);
    connect(&store, &model::DiskStore::backendChanged, this, &FormatSheet::showHints);
    // The controls were filled before the connections existed, so the first state of the hints has
    // to be set by hand.
    showHints();
    m_name->setFocus();
    m_name->selectAll();
}

model::FSChoice FormatSheet::choice() const
{
    return model::FSChoice(m_format->currentData().toInt());
}

model::PartitionScheme FormatSheet::scheme() const
{
    // A sheet for one partition has no picker, and gpt fills the argument that startFormat
    // expects.
    return m_scheme ? model::PartitionScheme(m_scheme->currentData().toInt()) : model::PartitionScheme::gpt;
}

QString FormatSheet::nameHint(const QString& name, model::FSChoice choice)
{
    const QString cleaned = model::NameCleaning::cleanedName(name, choice);
    // The comparison uses the trimmed text, so a name that loses only its outer blanks gives no
    // hint.
    if (cleaned == trimmedOfBlanks(name))
        return QString();
    return QStringLiteral("Der Name wird als „") + cleaned + QStringLiteral("“ gespeichert (Vorgabe des Formats, max. ")
           + QString::number(model::traits(choice).nameLimit) + QStringLiteral(" Zeichen).");
}

void FormatSheet::showHints()
{
    const QString hint = nameHint(m_name->text(), choice());
    m_hint->setText(hint);
    m_hint->setVisible(!hint.isEmpty());
    // Both conditions are needed: switching to another format or another driver hides the warning.
    m_warning->setVisible(choice() == model::FSChoice::ntfs && m_store.backend() == model::DriverBackend::system);
    // APFS always gets GPT; the picker says so by being off.
    if (m_scheme)
        m_scheme->setEnabled(choice() != model::FSChoice::apfs);
    // Showing or hiding the labels changes the height needed, and the sheet follows it.
    adjustSize();
}

void FormatSheet::confirm()
{
    // The name goes out as typed, not in the cleaned form the hint shows. accept() comes last
    // because closing triggers the deletion of the sheet.
    m_store.startFormat(m_request, choice(), m_name->text(), scheme());
    accept();
}

} // namespace brelvaro::ui
