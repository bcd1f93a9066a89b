#include "app/rotulo_elidido.h"

#include <QPainter>
#include <QStyle>

QString TRotuloElidido::textoVisivel() const {
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

void TRotuloElidido::paintEvent(QPaintEvent*) {
    QPainter pintor(this);
    drawFrame(&pintor);
    style()->drawItemText(&pintor, contentsRect(),
                          QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), textoVisivel(), foregroundRole());
}

// The label may be narrower than its text: that is what the ellipsis is for.
QSize TRotuloElidido::minimumSizeHint() const {
    return {0, QLabel::minimumSizeHint().height()};
}
