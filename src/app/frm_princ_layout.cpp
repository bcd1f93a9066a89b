// Layout of the main window: sizes, fonts, pages and texts of its controls.
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/frm_princ_atualizacao.h"
#include "app/imagens.h"
#include "app/rotulo_elidido.h"

using namespace Qt::StringLiterals;

namespace {

QFont fonte(int pixels, bool negrito = false) {
    QFont f(u"Segoe UI"_s);
    f.setPixelSize(pixels);
    f.setBold(negrito);
    return f;
}

QLabel* rotulo(QWidget* pai, const QString& nome, const QString& texto, int pixels = 12,
               bool negrito = false) {
    auto* l = new QLabel(texto, pai);
    l->setObjectName(nome);
    l->setFont(fonte(pixels, negrito));
    return l;
}

QWidget* pagina(QStackedWidget* notebook, const QString& nome) {
    auto* p = new QWidget(notebook);
    p->setObjectName(nome);
    notebook->addWidget(p);
    return p;
}

QStackedWidget* notebook(QWidget* pai, const QString& nome, int altura) {
    auto* n = new QStackedWidget(pai);
    n->setObjectName(nome);
    n->setFixedHeight(altura);
    n->setAutoFillBackground(true);
    n->setBackgroundRole(QPalette::Button);
    pagina(n, u"pageVazia"_s);
    return n;
}

constexpr int kLarguraJanela = 528;
constexpr int kAlturaInferior = 87;

// The buttons of the bottom notebook: 208 x 52, centred on the page by
// 160-pixel margins on both sides.
QPushButton* botao(QWidget* pagina, const QString& nome, const QString& texto, int topo) {
    auto* b = new QPushButton(texto, pagina);
    b->setObjectName(nome);
    b->setFont(fonte(16));
    b->setGeometry(160, topo, 208, 52);
    return b;
}

void linhaEtapa(QWidget* pai, QVBoxLayout* coluna, const QString& painel, const QString& imagem,
                const QString& rotuloInfo, const QString& texto, const QString& contador) {
    auto* p = new QWidget(pai);
    p->setObjectName(painel);
    p->setFixedHeight(31);
    auto* linha = new QHBoxLayout(p);
    linha->setContentsMargins(40, 0, 40, 0);
    auto* img = rotulo(p, imagem, {});
    img->setFixedSize(24, 24);
    linha->addWidget(img);
    linha->addWidget(rotulo(p, rotuloInfo, texto), 1);
    linha->addWidget(rotulo(p, contador, u"88/88"_s, 12, true));
    coluna->addWidget(p);
}

void painelValidacao(QWidget* pai, QVBoxLayout* coluna, const QString& painel, const QString& nome1,
                     const QString& texto1, const QString& nome2, const QString& texto2) {
    auto* p = new QWidget(pai);
    p->setObjectName(painel);
    auto* linha = new QHBoxLayout(p);
    auto* icone = new QLabel(p);
    icone->setFixedSize(30, 30);
    icone->setPixmap(imagemAviso(30));
    linha->addWidget(icone, 0, Qt::AlignTop);
    auto* textos = new QVBoxLayout;
    auto* l1 = rotulo(p, nome1, texto1, 12, true);
    auto* l2 = rotulo(p, nome2, texto2);
    l1->setWordWrap(true);
    l2->setWordWrap(true);
    textos->addWidget(l1);
    textos->addWidget(l2);
    linha->addLayout(textos, 1);
    p->hide();
    coluna->addWidget(p);
}

}  // namespace

void TfrmPrincAtualizacao::montaLayout() {
    setObjectName(u"frmPrincAtualizacao"_s);
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(kLarguraJanela, 487);
    setFont(fonte(12));
    auto* coluna = new QVBoxLayout(this);
    coluna->setContentsMargins(0, 0, 0, 0);
    coluna->setSpacing(0);

    // 1. Header.
    auto* topo = new QWidget(this);
    topo->setObjectName(u"pnlTop1Cabecalho"_s);
    topo->setFixedHeight(104);
    auto* cabecalho = rotulo(topo, u"lblCabecalho"_s, u"Atualizador"_s, 21, true);
    cabecalho->setAlignment(Qt::AlignCenter);
    cabecalho->setGeometry(0, 6, kLarguraJanela, 28);
    auto* logo = rotulo(topo, u"imgCabecalhoLogo"_s, {});
    logo->setGeometry(12, 20, 90, 71);
    logo->setPixmap(imagemLogo(QSize(90, 71)));
    auto* nova = new QWidget(topo);
    nova->setObjectName(u"pnlNovaVersao"_s);
    nova->setGeometry(110, 40, 410, 26);
    auto* linhaNova = new QHBoxLayout(nova);
    linhaNova->setContentsMargins(0, 0, 0, 0);
    // The status may name a whole backup file ("Backup restaurado: v…zip"):
    // one that does not fit keeps its beginning and its end.
    auto* lblStatus = new TRotuloElidido(u"Verificando por novas versões..."_s, nova);
    lblStatus->setObjectName(u"lblStatus"_s);
    lblStatus->setFont(fonte(15));
    linhaNova->addWidget(lblStatus);
    linhaNova->addWidget(rotulo(nova, u"lblNovaVersao"_s, u"<< nova versão >>"_s, 15, true));
    linhaNova->addStretch(1);
    rotulo(topo, u"lblVersaoAtual"_s, u"Versão atual: << versão atual >>"_s)
        ->setGeometry(110, 70, 410, 20);
    coluna->addWidget(topo);

    // 2. Client notebook.
    auto* client = notebook(this, u"ntbClient"_s, 192);
    auto* ultima = pagina(client, u"pageUltimaVersao"_s);
    auto* colunaUltima = new QVBoxLayout(ultima);
    auto* verificando = rotulo(ultima, u"imgVerificando"_s, {});
    verificando->setPixmap(
        imagemEtapa(0).scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    colunaUltima->addWidget(verificando, 0, Qt::AlignCenter);

    auto* etapas = pagina(client, u"pageEtapasAtualizacao"_s);
    auto* colunaEtapas = new QVBoxLayout(etapas);
    colunaEtapas->setSpacing(0);
    colunaEtapas->addWidget(rotulo(etapas, u"lblEtapasAtu"_s, u"Etapas da atualização"_s, 12, true),
                            0, Qt::AlignHCenter);
    linhaEtapa(etapas, colunaEtapas, u"pnlAtuDownload"_s, u"imgAtuDownload"_s,
               u"lblAtuDownloadInfo"_s, u"Download dos arquivos"_s, u"lblAtuDownload"_s);
    linhaEtapa(etapas, colunaEtapas, u"pnlAtuParaServico"_s, u"imgAtuParaServico"_s,
               u"lblAtuParaServico"_s, u"Parando serviços"_s, u"lblAtuServicos"_s);
    linhaEtapa(etapas, colunaEtapas, u"pnlAtuBackup"_s, u"imgAtuBackup"_s, u"lblAtuBackupInfo"_s,
               u"Realizando backup"_s, u"lblAtuBackup"_s);
    linhaEtapa(etapas, colunaEtapas, u"pnlAtuMySQL57"_s, u"imgAtuMySQL57"_s, u"lblAtuMySQL57Info"_s,
               u"Atualizando MySQL 4.1.29 para 5.7.38"_s, u"lblAtuMySQL57"_s);
    linhaEtapa(etapas, colunaEtapas, u"pnlAtuScript"_s, u"imgAtuScript"_s, u"lblAtuScriptInfo"_s,
               u"Executando scripts de atualizações"_s, u"lblAtuScript"_s);
    colunaEtapas->addStretch(1);

    auto* validacao = pagina(client, u"pageValidacao"_s);
    auto* colunaValidacao = new QVBoxLayout(validacao);
    colunaValidacao->setContentsMargins(0, 0, 0, 0);
    auto* rolagem = new QScrollArea(validacao);
    rolagem->setObjectName(u"srlValidacao"_s);
    rolagem->setFrameShape(QFrame::NoFrame);
    rolagem->setWidgetResizable(true);
    rolagem->verticalScrollBar()->setSingleStep(10);
    auto* conteudo = new QWidget(rolagem);
    auto* paineis = new QVBoxLayout(conteudo);
    painelValidacao(conteudo, paineis, u"pnlValidacaoInternet"_s, u"lblErrosInternet1"_s,
                    u"Sem conexão com a internet"_s, u"lblErrosInternet2"_s,
                    u"É preciso estar conectado a internet para iniciar a atualização."_s);
    painelValidacao(conteudo, paineis, u"pnlValidacaoNuvem"_s, u"lblBancoOnline"_s,
                    u"Banco de dados online"_s, u"lblBancoOnlineDesc"_s,
                    u"É preciso utilizar o LanzorOnline"_s);
    painelValidacao(conteudo, paineis, u"pnlValidacaoServidor"_s, u"lblErrosServidor1"_s,
                    u"Você não pode iniciar uma atualização dessa máquina"_s,
                    u"lblErrosServidor2"_s,
                    u"As atualizações do sistema devem ser executadas no Servidor."_s);
    painelValidacao(conteudo, paineis, u"pnlValidacaoUsuario"_s, u"lblErrosUsuario1"_s,
                    u"Usuário sem permissão de administrador"_s, u"lblErrosUsuario2"_s,
                    u"Você precisa de privilégios de administrador para atualizar o sistema."_s);
    painelValidacao(conteudo, paineis, u"pnlValidacaoArmazenamento"_s, u"lblErrosEspaco1"_s,
                    u"Você está sem espaço em disco"_s, u"lblErrosEspaco2"_s,
                    u"Você tem 800 MB livres, mas é preciso pelo menos 1 GB."_s);
    painelValidacao(conteudo, paineis, u"pnlValidacaoUsuariosConectados"_s, u"lblErrosConexao1"_s,
                    u"No momento X terminais estão usando o sistema"_s, u"lblErrosConexao2"_s,
                    u"Os terminais precisam estar fechados para iniciar as atualizações."_s);
    paineis->addStretch(1);
    rolagem->setWidget(conteudo);
    colunaValidacao->addWidget(rolagem);

    auto* erros = pagina(client, u"pageErros"_s);
    auto* colunaErros = new QVBoxLayout(erros);
    colunaErros->setContentsMargins(0, 0, 0, 0);
    auto* memo = new QPlainTextEdit(erros);
    memo->setObjectName(u"memErros"_s);
    memo->setReadOnly(true);
    memo->setFrameShape(QFrame::NoFrame);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The text area paints with the base colour: it takes the button face.
    QPalette paletaMemo = memo->palette();
    paletaMemo.setColor(QPalette::Base, paletaMemo.color(QPalette::Button));
    memo->setPalette(paletaMemo);
    colunaErros->addWidget(memo);
    coluna->addWidget(client);

    // 3. Status notebook.
    auto* status = notebook(this, u"ntbStatus"_s, 98);
    auto* progresso = pagina(status, u"pageBarraProgresso"_s);
    auto* colunaProgresso = new QVBoxLayout(progresso);
    auto* pnlProgresso = new QWidget(progresso);
    pnlProgresso->setObjectName(u"pnlProgresso"_s);
    auto* gradeProgresso = new QVBoxLayout(pnlProgresso);
    gradeProgresso->setContentsMargins(0, 0, 0, 0);
    auto* linhaRotulos = new QHBoxLayout;
    // Steps name databases, versions and files: a long one keeps its end.
    auto* lblProgresso = new TRotuloElidido(u"<< descrição do progresso >>"_s, pnlProgresso);
    lblProgresso->setObjectName(u"lblProgresso"_s);
    lblProgresso->setFont(fonte(12));
    lblProgresso->setFixedWidth(380);
    linhaRotulos->addWidget(lblProgresso);
    auto* taxa = rotulo(pnlProgresso, u"lblProgressoTaxa"_s, u"<< vel.d >>"_s);
    taxa->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    taxa->hide();
    linhaRotulos->addWidget(taxa, 1);
    gradeProgresso->addLayout(linhaRotulos);
    auto* pgbProgresso = new QProgressBar(pnlProgresso);
    pgbProgresso->setObjectName(u"pgbProgresso"_s);
    pgbProgresso->setTextVisible(false);
    gradeProgresso->addWidget(pgbProgresso);
    colunaProgresso->addWidget(pnlProgresso);
    auto* pnlProcessado = new QWidget(progresso);
    pnlProcessado->setObjectName(u"pnlProcessado"_s);
    auto* linhaProcessado = new QHBoxLayout(pnlProcessado);
    linhaProcessado->setContentsMargins(0, 0, 0, 0);
    linhaProcessado->addWidget(rotulo(pnlProcessado, u"lblProcessado"_s, u"Processado"_s));
    auto* pgbProcessado = new QProgressBar(pnlProcessado);
    pgbProcessado->setObjectName(u"pgbProcessado"_s);
    pgbProcessado->setTextVisible(false);
    linhaProcessado->addWidget(pgbProcessado, 1);
    colunaProgresso->addWidget(pnlProcessado);
    auto* concluida = pagina(status, u"pageAtualizacaoConcluida"_s);
    auto* colunaConcluida = new QVBoxLayout(concluida);
    auto* ok = rotulo(concluida, u"lblOk"_s, u"Atualização concluída"_s, 16, true);
    ok->setAlignment(Qt::AlignCenter);
    colunaConcluida->addWidget(ok);
    coluna->addWidget(status);

    // 4. Bottom notebook.
    auto* inferior = notebook(this, u"ntbBottom"_s, 87);
    const QString dica =
        u"Quando a atualização for concluída o computador será desligado automaticamente"_s;
    inferior->setToolTip(dica);
    const int topoSozinho = (kAlturaInferior - 52) / 2;
    auto* atualizado = pagina(inferior, u"pageAtualizado"_s);
    connect(botao(atualizado, u"btnFechar"_s, u"OK"_s, topoSozinho), &QPushButton::clicked, this,
            &QWidget::close);
    auto* novaVersao = pagina(inferior, u"pageNovaVersao"_s);
    connect(botao(novaVersao, u"btnAtualizar"_s, u"Atualizar"_s, 6), &QPushButton::clicked, this,
            &TfrmPrincAtualizacao::btnAtualizarClick);
    auto* desligar = new QCheckBox(u"Desligar o computador ao terminar."_s, novaVersao);
    desligar->setObjectName(u"chkDesligarPC"_s);
    desligar->adjustSize();
    desligar->move((kLarguraJanela - desligar->width()) / 2, 6 + 52 + 4);
    auto* fechar = pagina(inferior, u"pageFechar"_s);
    auto* btnFechar = botao(fechar, u"btnValidacaoFechar"_s, u"Fechar"_s, topoSozinho);
    btnFechar->setToolTip(dica);
    connect(btnFechar, &QPushButton::clicked, this, &QWidget::close);
    coluna->addWidget(inferior);
    coluna->addStretch(1);
}
