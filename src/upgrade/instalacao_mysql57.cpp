// The server upgrade's checks before the first change and its undoing after
// a failure. A failed upgrade must leave the old server as the verification
// will find it at the next start: no 5.7 server folder (whose presence makes
// the verification start "MySQL57"), no new service, the old client library
// in place and the service "MySQL" running.
#include "upgrade/instalacao_mysql57.h"

#include "common/caminhos.h"
#include "common/dm_utils.h"
#include "common/janela.h"
#include "common/modulos.h"
#include "engine/dm_atualizador.h"
#include "services/dm_serv_monitor.h"

namespace {

const QString kServico57 = u"MySQL57"_s;
const QString kServico41 = u"MySQL"_s;
// As the stage's own wait loops: 30 checks, 2 seconds apart.
constexpr int kVerificacoes = 30;
constexpr std::chrono::milliseconds kIntervalo{2000};

// Waits through the one clock until `pronto` holds; false when it never did.
template <typename Condicao>
bool aguardaAte(TModulos& m, Condicao pronto) {
    for (int i = 0; i < kVerificacoes; ++i) {
        if (pronto()) return true;
        m.frmPrincAtualizacao.processaMensagens();
        m.plataforma.clock.sleep(kIntervalo);
    }
    return pronto();
}

// The new service stopped and, when the stage created it, removed with the
// server's own command (mysqld --remove), which the service manager obeys
// once the service is stopped.
void removeServicoNovo(TModulos& m, const TPassosMySQL57& p, QStringList& linhas) {
    auto& atu = *m.dmAtualizador;
    auto& monitor = *m.dmServMonitor;
    if (!monitor.servicoExiste(kServico57)) return;
    if (!monitor.servicoParado(kServico57)) {
        atu.logAtualizacao(u"Parando o serviço \"MySQL57\" da instalação que falhou."_s, 1);
        monitor.desligaServico(kServico57);
        if (!aguardaAte(m, [&] {
                return !monitor.servicoExiste(kServico57) || monitor.servicoParado(kServico57);
            })) {
            linhas
                << u"O serviço \"MySQL57\" não parou. Pare-o pelo gerenciador de serviços do Windows antes de iniciar o serviço \"MySQL\"."_s;
            return;
        }
    }
    if (p.servicoExistia) return;
    atu.logAtualizacao(u"Removendo o serviço \"MySQL57\" criado pela instalação."_s, 1);
    const QString mysqld = p.servidor + u"\\bin\\mysqld.exe"_s;
    const QString erro = m.dmUtils->shellExecuta(mysqld, u"--remove MySQL57"_s, false, SW_HIDE);
    if (!erro.isEmpty()) atu.logAtualizacao(erro, 1);
    if (!aguardaAte(m, [&] { return !monitor.servicoExiste(kServico57); })) {
        linhas
            << u"O serviço \"MySQL57\" criado pela instalação não pôde ser removido. Remova-o executando \"sc delete MySQL57\" em um prompt de comando aberto como administrador."_s;
    }
}

// The client library of the suite's programs back under its own name.
void restauraDll(TModulos& m, const TPassosMySQL57& p, QStringList& linhas) {
    auto& arquivos = m.plataforma.files;
    const std::string dll = paraStd(p.dll());
    if (!p.dllRenomeada && !p.dllTrocada) return;
    if (arquivos.fileExists(dll) && !arquivos.deleteFile(dll)) {
        linhas
            << u"A nova \"libmySQL.dll\" não pôde ser removida de \"%1\". Substitua-a pelo arquivo \"libmySQL_mysql41.dll\", renomeado para \"libmySQL.dll\"."_s
                   .arg(p.base);
        return;
    }
    if (p.dllRenomeada && !arquivos.moveFile(paraStd(p.dll41()), dll)) {
        linhas
            << u"O arquivo \"%1\" não pôde voltar a se chamar \"libmySQL.dll\". Renomeie-o para que os sistemas voltem a acessar o MySQL 4.1."_s
                   .arg(p.dll41());
    }
}

}  // namespace

QString condicaoAntesDaInstalacaoMySQL57(TModulos& m, const TPassosMySQL57& p) {
    auto& atu = *m.dmAtualizador;
    auto& arquivos = m.plataforma.files;
    // The data is carried over from the folder of the server that the
    // verification connected to, never from a folder guessed from the
    // install folder.
    if (atu.gPastaData.isEmpty()) {
        return u"Falha na atualização do MySQL, não foi localizada a pasta data do MySQL 4.1."_s;
    }
    for (const TLinhaBanco& banco : atu.cdsBanco.linhas()) {
        if (!arquivos.directoryExists(paraStd(atu.gPastaData + banco.DATABASE))) {
            return u"Falha na atualização do MySQL, não foi encontrada a pasta do banco de dados \"%1\" em \"%2\"."_s
                .arg(banco.DATABASE, atu.gPastaData);
        }
    }
    if (arquivos.directoryExists(paraStd(p.servidor)) || arquivos.fileExists(paraStd(p.servidor))) {
        return u"Falha na atualização do MySQL, o diretório \"%1\" já existe, deixado por uma instalação anterior. Renomeie-o ou remova-o e execute o atualizador novamente."_s
            .arg(p.servidor);
    }
    if (arquivos.fileExists(paraStd(p.dll())) && arquivos.fileExists(paraStd(p.dll41()))) {
        return u"Falha na atualização do MySQL, o arquivo \"%1\" já existe, deixado por uma tentativa anterior, e a \"libmySQL.dll\" atual não pode ser guardada com esse nome. Confira qual das duas é a biblioteca do MySQL 4.1, deixe-a como \"libmySQL.dll\", retire a outra da pasta \"%2\" e execute o atualizador novamente."_s
            .arg(p.dll41(), p.base);
    }
    if (arquivos.fileExists(paraStd(p.requisitos()))) {
        return u"Falha na atualização do MySQL, existe um arquivo com o nome do diretório \"%1\". Renomeie-o e execute o atualizador novamente."_s
            .arg(p.requisitos());
    }
    return {};
}

QString condicaoDoPacoteMySQL57(TModulos& m, const TPassosMySQL57& p) {
    auto& arquivos = m.plataforma.files;
    if (!arquivos.directoryExists(paraStd(p.pacote + u"\\MySQL Server 5.7"_s))) {
        return u"Falha na atualização, o pacote \"MySQL57.zip\" não contém \"MySQL Server 5.7\"."_s;
    }
    for (const QString& entrada : {u"vcredist_x86.exe"_s, u"libmySQL.dll"_s, u"MySQ57.bat"_s}) {
        if (!arquivos.fileExists(paraStd(p.pacote + u'\\' + entrada))) {
            return u"Falha na atualização, o pacote \"MySQL57.zip\" não contém \"%1\"."_s.arg(
                entrada);
        }
    }
    return {};
}

QStringList desfazInstalacaoMySQL57(TModulos& m, const TPassosMySQL57& p) {
    auto& atu = *m.dmAtualizador;
    auto& arquivos = m.plataforma.files;
    QStringList linhas;
    if (p.alterouMaquina() || p.inicializado) {
        atu.logAtualizacao(u"Desfazendo a instalação do MySQL 5.7."_s, 1);
        atu.setLabelSituacao(u"Desfazendo a instalação do MySQL 5.7."_s);
    }
    if (p.inicializado) removeServicoNovo(m, p, linhas);
    if (p.servidorMovido) {
        // Its data files are copies: the old data folder was only read.
        arquivos.deleteTree(paraStd(p.servidor));
        if (arquivos.directoryExists(paraStd(p.servidor))) {
            linhas
                << u"O diretório \"%1\" não pôde ser removido. Remova-o antes de executar o atualizador novamente: enquanto ele existir, o atualizador procura o serviço \"MySQL57\" em vez do \"MySQL\"."_s
                       .arg(p.servidor);
        }
    }
    restauraDll(m, p, linhas);
    if (p.alterouMaquina() || p.inicializado) {
        linhas.prepend(
            linhas.isEmpty()
                ? u"As alterações da instalação do MySQL 5.7 foram desfeitas."_s
                : u"As alterações da instalação do MySQL 5.7 foram desfeitas, exceto:"_s);
    } else {
        linhas << u"Nenhuma alteração foi feita no MySQL 4.1."_s;
    }

    if (m.dmServMonitor->servicoExiste(kServico41)) {
        QString erro;
        if (atu.executaServicoShell(1, 30, kServico41, erro)) {
            linhas
                << u"O serviço \"MySQL\" do MySQL 4.1 foi iniciado novamente, com os bancos de dados como estavam antes da atualização."_s;
        } else {
            linhas
                << u"O serviço \"MySQL\" do MySQL 4.1 não pôde ser iniciado novamente (%1). Inicie-o pelo gerenciador de serviços do Windows."_s
                       .arg(erro);
        }
    }
    for (const QString& linha : linhas) atu.logAtualizacao(linha, 1);
    return linhas;
}
