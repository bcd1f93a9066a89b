#pragma once

#include <QLabel>

// A one-line label that never cuts its text at the end: a text wider than
// the label keeps its beginning and its end, with an ellipsis in the middle,
// and the whole text is its tooltip. text() is always the whole text.
class TRotuloElidido : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;

    // What the label shows at its current width.
    QString textoVisivel() const;

protected:
    void paintEvent(QPaintEvent* evento) override;
    QSize minimumSizeHint() const override;
};
