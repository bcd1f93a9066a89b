#include <QApplication>
#include <QCheckBox>
#include <QPushButton>

#include "app/frm_atualizador_background.h"
#include "app/frm_princ_atualizacao.h"
#include "app/traducoes.h"
#include "common/caminhos.h"
#include "common/dm.h"
#include "common/modulos.h"
#include "engine/abertura.h"
#include "engine/dm_atualizador.h"
#include "platform/named_lock.h"
#include "restore/restauracao.h"
#include "run/atualizacao.h"
#include "run/download_antecipado.h"

namespace {

// The button that ends the program gets the focus, so that Enter closes the
// window once a restore has ended, as it answers a message box.
void focaBotaoDeSaida(TfrmPrincAtualizacao& janela) {
    for (const QString& nome : {u"btnFechar"_s, u"btnValidacaoFechar"_s}) {
        auto* botao = janela.findChild<QPushButton*>(nome);
        if (botao && botao->isVisibleTo(&janela)) {
            botao->setAutoDefault(true);  // Enter presses the focused button
            botao->setFocus();
            return;
        }
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);

    carregaTraducoesQt(app);
    // `/restaurar [NOME]` puts a backup back instead of updating; its exit
    // code is 0 only when everything was restored.
    const TComandoRestauracao restauracao = leComandoRestauracao(QCoreApplication::arguments());

    const plat::Machine maquina =
        plat::Machine::discover(paraCaminho(QCoreApplication::applicationFilePath()));
    // One updater at a time: two would share dwd, the log and the database.
    // The second one leaves before it touches anything.
    const plat::NamedLock umaInstancia(maquina, "Atualizador");
    if (!umaInstancia.acquired()) {
        TfrmPrincAtualizacao::caixaDeMensagem(
            nullptr,
            u"O atualizador já está em execução. Aguarde o término ou feche-o antes de iniciá-lo novamente."_s,
            u"Atenção"_s, IJanela::TipoMensagem::Aviso);
        return restauracao.pedida ? 1 : 0;
    }
    plat::SystemClock relogio;
    plat::MachineServices servicos(maquina);
    plat::HostProcesses processos;
    plat::Platform plataforma(maquina, relogio, servicos, processos);

    TfrmPrincAtualizacao frmPrincAtualizacao;
    TModulos modulos(
        plataforma, frmPrincAtualizacao,
        deStd(maquina.windowsPathOf(paraCaminho(QCoreApplication::applicationFilePath()))));
    std::unique_ptr<TfrmAtualizadorBackground> frmAtualizadorBackground;
    modulos.criaModulos(
        [&] { frmAtualizadorBackground = std::make_unique<TfrmAtualizadorBackground>(); });

    int codigoRestauracao = 1;
    if (restauracao.pedida) {
        frmPrincAtualizacao.FormShow = [&] {
            if (!preparaRestauracao(modulos)) return false;
            if (executaRestauracao(modulos, restauracao)) codigoRestauracao = 0;
            focaBotaoDeSaida(frmPrincAtualizacao);
            return true;
        };
    } else {
        frmPrincAtualizacao.FormShow = [&] { return preparaAbertura(modulos); };
    }
    TOperacoesAtualizacao operacoes = TOperacoesAtualizacao::doModulo(modulos);
    operacoes.desligarAoTerminar = [&] {
        const auto* desligar = frmPrincAtualizacao.findChild<QCheckBox*>(u"chkDesligarPC"_s);
        return desligar && desligar->isChecked();
    };
    QObject::connect(&frmPrincAtualizacao, &TfrmPrincAtualizacao::btnAtualizarClick,
                     &frmPrincAtualizacao, [&] { executaAtualizacao(modulos, operacoes); });
    frmPrincAtualizacao.fechaModulos = [&] {
        // The background transfer ends first; its partial file stays.
        modulos.downloadAntecipado->para();
        modulos.dmAtualizador->fechaComponentes();
        frmAtualizadorBackground->close();
        modulos.DM->FDConnection.setConnected(false);
    };
    frmPrincAtualizacao.show();
    const int codigo = app.exec();
    return restauracao.pedida ? codigoRestauracao : codigo;
}
