#pragma once
// The check behind every screenshot of the window tests: a text is cramped
// when its widget is lower than the text needs (wrapped at its width), a
// one-line text is narrower than its hint, or two texts are seen on top of
// each other. Texts a scroll area has scrolled away are not seen.
#include <QAbstractButton>
#include <QLabel>
#include <QStringList>
#include <QWidget>

// Texts that do not fit the room their layout gave them, or that lie on top
// of each other: every visible label and button of root, as laid out now.
inline QStringList crampedTexts(QWidget* root)
{
    QList<QWidget*> texts;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->isVisibleTo(root) && !label->text().isEmpty())
            texts.append(label);
    }
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (button->isVisibleTo(root) && !button->text().isEmpty())
            texts.append(button);
    }
    QStringList found;
    const auto textOf = [](QWidget* widget) {
        if (auto* label = qobject_cast<QLabel*>(widget))
            return label->text();
        return static_cast<QAbstractButton*>(widget)->text();
    };
    for (QWidget* widget : texts) {
        auto* label = qobject_cast<QLabel*>(widget);
        const int needed = label && label->wordWrap() ? label->heightForWidth(label->width())
                                                      : widget->minimumSizeHint().height();
        if (widget->height() < needed)
            found.append(QStringLiteral("too low (%1 < %2): ").arg(widget->height()).arg(needed) + textOf(widget));
        if (!(label && label->wordWrap()) && widget->width() < widget->sizeHint().width())
            found.append(QStringLiteral("too narrow (%1 < %2): ").arg(widget->width()).arg(widget->sizeHint().width()) +
                         textOf(widget));
    }
    // What of a widget can be seen: its rectangle clipped by every parent
    // up to root (a scroll area's viewport hides what is scrolled away).
    const auto seen = [root](QWidget* widget) {
        QRect rect(widget->mapTo(root, QPoint(0, 0)), widget->size());
        for (QWidget* parent = widget->parentWidget(); parent && parent != root; parent = parent->parentWidget())
            rect &= QRect(parent->mapTo(root, QPoint(0, 0)), parent->size());
        return rect;
    };
    for (int first = 0; first < texts.size(); ++first) {
        const QRect one = seen(texts[first]);
        for (int second = first + 1; second < texts.size(); ++second) {
            if (texts[first]->isAncestorOf(texts[second]) || texts[second]->isAncestorOf(texts[first]))
                continue;
            const QRect other = seen(texts[second]);
            if (one.intersects(other))
                found.append(QStringLiteral("overlapping: ") + textOf(texts[first]) + QStringLiteral(" / ") +
                             textOf(texts[second]));
        }
    }
    return found;
}
