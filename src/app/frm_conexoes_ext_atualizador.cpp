#include "app/frm_conexoes_ext_atualizador.h"

#include <QAbstractTableModel>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTableView>
#include <algorithm>
#include <exception>

#include "common/erro.h"
#include "common/janela.h"
#include "engine/dm_atualizador.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int kLargura = 439;
constexpr int kAltura = 390;
constexpr int kAlturaLinha = 25;
constexpr int kLinhasSemCrescer = 8;
constexpr int kIntervaloMs = 5000;

// Columns of the grid, in the order they are shown.
enum Coluna { ColImagem, ColHost, ColDb, ColBloqueado, kColunas };
constexpr int kLarguraColuna[kColunas] = {30, 179, 177, 31};

// Pictures of the status image list used by the grid: 2 a remote terminal,
// 3 a program on the server itself, 4 a blocked terminal.
QPixmap imagemStatus(int indice) {
    QPixmap p(20, 20);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    const QColor azul(0x1f, 0x5f, 0xa8);
    if (indice == 2) {  // monitor on its stand
        g.setPen(QPen(azul, 2));
        g.setBrush(QColor(0xd6, 0xe6, 0xf7));
        g.drawRoundedRect(QRectF(2, 3, 16, 11), 1.5, 1.5);
        g.drawLine(QPointF(10, 14), QPointF(10, 17));
        g.drawLine(QPointF(6, 17.5), QPointF(14, 17.5));
    } else if (indice == 3) {  // server tower
        g.setPen(QPen(QColor(0x3c, 0x3c, 0x3c), 1.5));
        g.setBrush(QColor(0xe9, 0xe9, 0xe9));
        g.drawRoundedRect(QRectF(5, 1.5, 10, 17), 1.5, 1.5);
        g.setPen(QPen(QColor(0x2e, 0x9d, 0x4f), 2));
        g.drawLine(QPointF(8, 5), QPointF(12, 5));
        g.drawLine(QPointF(8, 8), QPointF(12, 8));
    } else if (indice == 4) {  // padlock
        g.setPen(QPen(QColor(0xb3, 0x26, 0x1e), 2));
        g.setBrush(Qt::NoBrush);
        g.drawArc(QRectF(6, 2, 8, 10), 0, 180 * 16);
        g.setBrush(QColor(0xb3, 0x26, 0x1e));
        g.drawRect(QRectF(4, 8, 12, 10));
    }
    return p;
}

// The window's own picture: a monitor with people in front of it.
QPixmap imagemConexoes(int lado) {
    QPixmap p(lado, lado);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    const QColor azul(0x1f, 0x5f, 0xa8);
    g.setPen(QPen(azul, 3));
    g.setBrush(QColor(0xd6, 0xe6, 0xf7));
    g.drawRoundedRect(QRectF(4, 6, lado - 8, lado * 0.55), 4, 4);
    g.drawLine(QPointF(lado / 2.0, 6 + lado * 0.55), QPointF(lado / 2.0, lado * 0.78));
    g.drawLine(QPointF(lado * 0.3, lado * 0.8), QPointF(lado * 0.7, lado * 0.8));
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(0xe8, 0xa3, 0x17));
    for (const double x : {0.38, 0.62}) {
        g.drawEllipse(QPointF(lado * x, lado * 0.3), lado * 0.07, lado * 0.07);
        g.drawChord(QRectF(lado * (x - 0.12), lado * 0.4, lado * 0.24, lado * 0.2), 0, 180 * 16);
    }
    return p;
}

QPixmap imagemFechar() {
    QPixmap p(24, 24);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(0xb3, 0x26, 0x1e));
    g.drawEllipse(1, 1, 22, 22);
    g.setPen(QPen(Qt::white, 3));
    g.drawLine(8, 8, 16, 16);
    g.drawLine(16, 8, 8, 16);
    return p;
}

QFont fonte(int pixels, bool negrito = false) {
    QFont f(u"Segoe UI"_s);
    f.setPixelSize(pixels);
    f.setBold(negrito);
    return f;
}

}  // namespace

// cdsConexoes of the engine as the grid reads it, one row per terminal.
class TModeloConexoes final : public QAbstractTableModel {
public:
    TModeloConexoes(TdmAtualizador& dm, QObject* pai) : QAbstractTableModel(pai), dm_(dm) {}

    int rowCount(const QModelIndex& pai = {}) const override {
        return pai.isValid() ? 0 : static_cast<int>(dm_.cdsConexoes.recordCount());
    }
    int columnCount(const QModelIndex& pai = {}) const override {
        return pai.isValid() ? 0 : kColunas;
    }
    Qt::ItemFlags flags(const QModelIndex& indice) const override {
        return indice.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
    }
    QVariant data(const QModelIndex& indice, int papel) const override {
        if (!indice.isValid() || indice.row() >= rowCount()) return {};
        const TLinhaConexao& l = dm_.cdsConexoes.linhas()[static_cast<size_t>(indice.row())];
        const int coluna = indice.column();
        if (papel == Qt::DisplayRole) {
            if (coluna == ColHost) return l.HOST;
            if (coluna == ColDb) return l.DB;
        } else if (papel == Qt::DecorationRole) {
            if (coluna == ColImagem && (l.IMAGEM_CONEXAO == 2 || l.IMAGEM_CONEXAO == 3)) {
                return imagemStatus(l.IMAGEM_CONEXAO);
            }
            if (coluna == ColBloqueado && l.BLOQUEADO == 4) return imagemStatus(4);
        }
        return {};
    }

    // Around a refresh, which rebuilds the table under the grid.
    void comecaRecarga() { beginResetModel(); }
    void terminaRecarga() { endResetModel(); }

private:
    TdmAtualizador& dm_;
};

namespace {

// Every cell white with black text, whatever its state: the list is read,
// never selected; a light line under each row.
class TPinturaCelula final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* g, const QStyleOptionViewItem& opcao,
               const QModelIndex& indice) const override {
        g->save();
        g->fillRect(opcao.rect, Qt::white);
        const QVariant imagem = indice.data(Qt::DecorationRole);
        if (imagem.isValid()) {
            const QPixmap p = imagem.value<QPixmap>();
            g->drawPixmap(opcao.rect.center() - QPoint(p.width() / 2, p.height() / 2), p);
        } else {
            g->setPen(Qt::black);
            g->setFont(opcao.font);
            g->drawText(opcao.rect.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft,
                        indice.data().toString());
        }
        g->setPen(QColor(0xdc, 0xdc, 0xdc));
        g->drawLine(opcao.rect.bottomLeft(), opcao.rect.bottomRight());
        g->restore();
    }
};

}  // namespace

// The read-only grid, with a line of its own when nobody is listed.
class TGradeConexoes final : public QTableView {
public:
    using QTableView::QTableView;

protected:
    void paintEvent(QPaintEvent* evento) override {
        QTableView::paintEvent(evento);
        if (model() && model()->rowCount() > 0) return;
        QPainter g(viewport());
        g.setPen(QColor(0x60, 0x60, 0x60));
        g.drawText(viewport()->rect(), Qt::AlignCenter, u"Nenhum usuário conectado"_s);
    }
};

TfrmConexoesExtAtualizador::TfrmConexoesExtAtualizador(TdmAtualizador& dmAtualizador,
                                                       IJanela& janela, QWidget* owner)
    : QDialog(owner), dm_(dmAtualizador), janela_(janela) {
    setObjectName(u"frmConexoesExtAtualizador"_s);
    // A title bar without text or buttons: the user cannot close it from there.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(QString());
    setFont(fonte(12));
    setAutoFillBackground(true);
    setFixedSize(kLargura, kAltura);
    montaLayout();

    tmrConexoes.setInterval(kIntervaloMs);
    connect(&tmrConexoes, &QTimer::timeout, this, &TfrmConexoesExtAtualizador::tmrConexoesTimer);
    tmrConexoes.start();
}

TfrmConexoesExtAtualizador::~TfrmConexoesExtAtualizador() = default;

void TfrmConexoesExtAtualizador::montaLayout() {
    auto* imgConexoes = new QLabel(this);
    imgConexoes->setObjectName(u"imgConexoes"_s);
    imgConexoes->setGeometry(24, 8, 65, 65);
    imgConexoes->setPixmap(imagemConexoes(65));

    auto* lblTItulo = new QLabel(u"Lista de usuários utilizando o sistema"_s, this);
    lblTItulo->setObjectName(u"lblTItulo"_s);
    lblTItulo->setFont(fonte(13, true));
    lblTItulo->move(104, 8);
    lblTItulo->adjustSize();

    auto* lblInfo = new QLabel(
        u"Não podemos iniciar a atualização enquanto estiverem utilizando o sistema, solicite que fechem para continuar."_s,
        this);
    lblInfo->setObjectName(u"lblInfo"_s);
    lblInfo->setWordWrap(true);
    lblInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Two lines in the suite's font; a wider substitute font gets the room it needs.
    lblInfo->setGeometry(104, 31, 305, std::max(33, lblInfo->heightForWidth(305)));

    auto* Label1 = new QLabel(u"Computador"_s, this);
    Label1->setObjectName(u"Label1"_s);
    Label1->setFont(fonte(12, true));
    Label1->move(43, 85);
    Label1->adjustSize();

    modelo_ = new TModeloConexoes(dm_, this);
    grdConexoes_ = new TGradeConexoes(this);
    grdConexoes_->setObjectName(u"grdConexoes"_s);
    grdConexoes_->setModel(modelo_);
    grdConexoes_->setItemDelegate(new TPinturaCelula(grdConexoes_));
    grdConexoes_->horizontalHeader()->hide();
    grdConexoes_->verticalHeader()->hide();
    grdConexoes_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grdConexoes_->verticalHeader()->setMinimumSectionSize(kAlturaLinha);
    grdConexoes_->verticalHeader()->setDefaultSectionSize(kAlturaLinha);
    grdConexoes_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    for (int c = 0; c < kColunas; ++c) grdConexoes_->setColumnWidth(c, kLarguraColuna[c]);
    // Eight rows fill it exactly; a frame would cost them a scroll bar.
    grdConexoes_->setFrameShape(QFrame::NoFrame);
    grdConexoes_->setShowGrid(false);
    grdConexoes_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdConexoes_->setSelectionMode(QAbstractItemView::NoSelection);
    grdConexoes_->setFocusPolicy(Qt::NoFocus);
    grdConexoes_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette branco = grdConexoes_->palette();
    branco.setColor(QPalette::Base, Qt::white);
    grdConexoes_->setPalette(branco);

    lblInfo2_ =
        new QLabel(u"Quando todos desligarem, a atualização continuará automaticamente."_s, this);
    lblInfo2_->setObjectName(u"lblInfo2"_s);
    // One line in the suite's font; a wider substitute font wraps it.
    lblInfo2_->setWordWrap(true);
    lblInfo2_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblInfo2_->resize(kLargura - 34 - 10, lblInfo2_->heightForWidth(kLargura - 34 - 10));

    btnFechar_ = new QPushButton(u"Fechar"_s, this);
    btnFechar_->setObjectName(u"btnFechar"_s);
    btnFechar_->setFlat(true);
    btnFechar_->setIcon(QIcon(imagemFechar()));
    btnFechar_->setIconSize(QSize(24, 24));
    btnFechar_->setFixedSize(159, 56);
    btnFechar_->setAutoDefault(false);
    connect(btnFechar_, &QPushButton::clicked, this, &TfrmConexoesExtAtualizador::btnFecharClick);
}

// The grid keeps its margins and the lower line and button stay anchored to
// the bottom when the height changes.
void TfrmConexoesExtAtualizador::resizeEvent(QResizeEvent* evento) {
    QDialog::resizeEvent(evento);
    const int h = height();
    grdConexoes_->setGeometry(10, 100, width() - 20, h - 100 - 90);
    lblInfo2_->move(34, h - (kAltura - 309));
    btnFechar_->move(137, h - (kAltura - 330));
}

void TfrmConexoesExtAtualizador::showEvent(QShowEvent* evento) {
    QDialog::showEvent(evento);
    if (!alturaAjustada_) {
        alturaAjustada_ = true;
        ajustaAltura();
    }
    if (!tmrConexoes.isActive()) tmrConexoes.start();
}

// Room for every row beyond the eight the window holds, within the screen.
void TfrmConexoesExtAtualizador::ajustaAltura() {
    const QRect tela = screen() ? screen()->geometry() : QRect(0, 0, 1024, 768);
    const int linhas = static_cast<int>(dm_.cdsConexoes.recordCount());
    int altura = kAltura;
    if (linhas > kLinhasSemCrescer) altura += linhas * kAlturaLinha - 200;
    int topo = tela.top() + (tela.height() - altura) / 2;
    if (altura > tela.height()) {
        topo = tela.top();
        altura = tela.height() - 50;
    }
    setFixedSize(kLargura, altura);
    move(tela.left() + (tela.width() - kLargura) / 2, topo);
}

bool TfrmConexoesExtAtualizador::temLinhas() const {
    return dm_.cdsConexoes.recordCount() > 0;
}

void TfrmConexoesExtAtualizador::tmrConexoesTimer() {
    tmrConexoes.stop();
    setUpdatesEnabled(false);
    // A refresh that fails keeps the last list on view: an unread list must
    // not pass for an empty one when the user then gives up.
    const std::vector<TLinhaConexao> anteriores = dm_.cdsConexoes.linhas();
    bool falhou = true;
    QString erro;
    modelo_->comecaRecarga();
    try {
        dm_.carregaConexoes();
        falhou = false;
    } catch (const EErro& e) {
        erro = e.mensagem();
    } catch (const std::exception& e) {
        erro = QString::fromLocal8Bit(e.what());
    }
    if (falhou) {
        dm_.cdsConexoes.recria();
        for (const auto& l : anteriores) dm_.cdsConexoes.append(l);
        if (erro.isEmpty()) erro = u"Não foi possível consultar as conexões do banco de dados."_s;
    }
    modelo_->terminaRecarga();
    setUpdatesEnabled(true);

    if (falhou) {
        // The list is no longer refreshed; only "Fechar" ends the wait.
        dm_.logAtualizacao(erro, 1);
        janela_.mensagem(erro, u"Atenção"_s, IJanela::TipoMensagem::Aviso);
        return;
    }
    if (temLinhas()) {
        tmrConexoes.start();
    } else {
        done(IJanela::mrOk);
    }
}

void TfrmConexoesExtAtualizador::btnFecharClick() {
    tmrConexoes.stop();
    done(temLinhas() ? IJanela::mrCancel : IJanela::mrOk);
}
