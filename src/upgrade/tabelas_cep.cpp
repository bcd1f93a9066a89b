// The 2019 edition of the postal-code tables for old installations: twelve
// MyISAM files copied into the folder of every company database while the
// server is stopped, since a running server holds its open tables' files and
// would overwrite or ignore the new ones.
#include <exception>

#include "common/caminhos.h"
#include "common/dm_utils.h"
#include "common/janela.h"
#include "common/modulos.h"
#include "engine/dm_atualizador.h"
#include "services/dm_serv_monitor.h"
#include "upgrade/troca_tabelas_cep.h"

namespace {

constexpr const char16_t* kTabelasCEP[] = {u"tabcepbairro", u"tabcepcidade", u"tabcependereco",
                                           u"tabcepestado"};
constexpr const char16_t* kExtensoes[] = {u".frm", u".MYD", u".MYI"};
constexpr std::chrono::seconds kUmSegundo{1};
constexpr int kEsperasInicio = 60;
// A stop that never completes must not hold the update for good.
constexpr int kEsperasParada = 120;

QStringList arquivosDaTabela(const QString& tabela) {
    QStringList l;
    for (const char16_t* ext : kExtensoes) l << tabela + QString::fromUtf16(ext);
    return l;
}

}  // namespace

bool TdmAtualizador::novasTabelasCEP(QString& AExceptionMessage) {
    auto& janela = m_.frmPrincAtualizacao;
    auto& arquivos = m_.plataforma.files;
    auto& relogio = m_.plataforma.clock;
    auto& servicos = *m_.dmServMonitor;
    const auto falha = [&](const QString& texto) {
        logAtualizacao(texto, 1);
        AExceptionMessage = texto;
        return false;
    };
    // Failures the administrator is told about in a box; the errors page of
    // the run shows the same words.
    const auto falhaComAviso = [&](const QString& registro, const QString& aviso) {
        janela.setCursorAmpulheta(false);
        logAtualizacao(registro, 1);
        m_.dmUtils->exibeMsg(aviso, u"Atenção"_s, false, true);
        AExceptionMessage = aviso;
        return false;
    };
    const auto aguardaUmSegundo = [&] {
        relogio.sleep(kUmSegundo);
        janela.processaMensagens();
    };

    // Declared before the work, so that a failure anywhere can still take
    // the replacement back and start the server.
    const QString servico = servicos.servicoExiste(u"MySQL57"_s) ? u"MySQL57"_s : u"MySQL"_s;
    QStringList nomes;
    for (const char16_t* tabela : kTabelasCEP)
        nomes << arquivosDaTabela(QString::fromUtf16(tabela));
    TTrocaTabelasCEP troca(arquivos, nomes, [this](const QString& l) { logAtualizacao(l, 1); });
    bool servidorParado = false;  // by this stage, which must start it again
    // True when the server runs again (or already ran).
    const auto iniciaServidor = [&] {
        logAtualizacao(u"iniciando o serviço MySQL"_s, 1);
        setLabelSituacao(u"Iniciando o serviço MySQL."_s);
        if (servicos.servicoRodando(servico)) return true;
        janela.processaMensagens();
        servicos.ligaServico(servico);
        bool desistiu = true;
        for (int espera = 1; espera <= kEsperasInicio; ++espera) {
            aguardaUmSegundo();
            if (espera < kEsperasInicio && servicos.servicoRodando(servico)) {
                desistiu = false;
                break;
            }
        }
        logAtualizacao(u"serviço MySQL ligado"_s, 1);
        return !desistiu;
    };
    const auto naoReativou = [&] {
        return falhaComAviso(
            u"O serviço do MySQL não pôde ser reativado"_s,
            u"O serviço do MySQL não pôde ser reativado. Contacte o suporte da Nortavo para solução do problema."_s);
    };
    // A file that could not be moved aside or copied: every database back to
    // its old tables, the server started, and the errors page saying so.
    const auto desfazTroca = [&](const QString& banco, const QString& motivo) {
        QStringList linhas{u"Falha na troca das tabelas de CEP do banco de dados \"%1\": %2."_s.arg(
            banco, motivo)};
        logAtualizacao(linhas[0], 1);
        const QStringList pendentes = troca.desfaz();
        if (pendentes.isEmpty()) {
            linhas << u"As tabelas de CEP anteriores foram mantidas em todos os bancos de dados."_s;
        } else {
            linhas
                << u"As tabelas de CEP anteriores não puderam ser restauradas por completo:"_s
                << pendentes
                << u"Pare o serviço MySQL, renomeie esses arquivos como indicado (ou restaure os bancos de dados pelo backup da atualização) e inicie o serviço novamente."_s;
        }
        if (iniciaServidor()) {
            linhas << u"O serviço MySQL foi iniciado novamente."_s;
        } else {
            naoReativou();
            linhas << AExceptionMessage;
        }
        janela.setCursorAmpulheta(false);
        AExceptionMessage = linhas.join(u"\r\n"_s);
        return false;
    };

    if (gPastaData.isEmpty()) {
        return falha(u"Não foi localizada a pasta data para realizar a troca de tabelas de CEP."_s);
    }
    const QString base = pastaBase();
    const QString dwd = base + u"\\dwd\\"_s;
    try {
        if (!baixarArquivo(u"tabceps2019.zip"_s, AExceptionMessage, 0)) {
            logAtualizacao(AExceptionMessage, 1);
            return false;
        }
        const QString zip = dwd + u"tabceps2019.zip"_s;
        if (!arquivos.fileExists(paraStd(zip))) {
            return falha(u"Não foi encontrado o diretório \"%1\"."_s.arg(zip));
        }
        relogio.sleep(std::chrono::milliseconds(2000));
        if (!descompactarPasta(zip, base + u"\\dwd"_s,
                               u"Descompactando o arquivo \"tabceps2019.zip\""_s,
                               AExceptionMessage)) {
            logAtualizacao(AExceptionMessage, 1);
            return false;
        }
        relogio.sleep(std::chrono::milliseconds(2000));
        for (const char16_t* tabela : kTabelasCEP) {
            for (const QString& arquivo : arquivosDaTabela(QString::fromUtf16(tabela))) {
                if (!arquivos.fileExists(paraStd(dwd + arquivo))) {
                    return falha(
                        u"Nem todos os arquivos foram descompactados de tabceps2019.zip para troca de CEP."_s);
                }
            }
        }
        setLabelSituacao(u"Listando bancos de dados para troca de tabelas de CEP..."_s);

        // The server down, and known to be down, before any table file is touched.
        // After an upgrade in this run the service is the new server, whose
        // data folder is not the one the verification found.
        QString pastaData = gPastaData;
        if (servico == u"MySQL57"_s) {
            for (const QString& f : {u"C:\\Program Files (x86)\\MySQL\\MySQL Server 5.7\\data"_s,
                                     u"C:\\Program Files\\MySQL\\MySQL Server 5.7\\data"_s}) {
                if (arquivos.directoryExists(paraStd(f))) {
                    pastaData = f + u'\\';
                    break;
                }
            }
        }
        const auto parado = [&] {
            return !servicos.servicoExiste(servico) || servicos.servicoParado(servico);
        };
        bool pararFalhou = false;
        try {
            setLabelSituacao(u"Parando o serviço MySQL."_s);
            logAtualizacao(u"Parando o serviço MySQL"_s, 1);
            if (servicos.servicoRodando(servico)) servicos.desligaServico(servico);
            for (int esperas = 0; !parado(); ++esperas) {
                if (esperas == kEsperasParada) {
                    pararFalhou = true;
                    break;
                }
                aguardaUmSegundo();
            }
        } catch (const std::exception&) {
            pararFalhou = true;
        }
        if (pararFalhou) {
            return falhaComAviso(
                u"Não foi possível parar o serviço MySQL para realização da troca de tabelas de CEP"_s,
                u"Não foi possível parar o serviço MySQL para troca de tabelas de CEP. Entre em contato com a Nortavo para solução do problema."_s);
        }
        logAtualizacao(u"serviço MySQL parado"_s, 1);
        servidorParado = true;

        for (const TLinhaBanco& linha : cdsBanco.linhas()) {
            const QString pasta = pastaData + linha.DATABASE + u'\\';
            QString motivo;
            if (!troca.guardaAnteriores(pasta, motivo)) return desfazTroca(linha.DATABASE, motivo);
            relogio.sleep(std::chrono::milliseconds(2000));
            for (const char16_t* t : kTabelasCEP) {
                const QString tabela = QString::fromUtf16(t);
                const QStringList tres = arquivosDaTabela(tabela);
                bool todos = true;
                for (const QString& arquivo : tres) {
                    todos = todos && arquivos.fileExists(paraStd(dwd + arquivo));
                }
                if (!todos) continue;
                for (const QString& arquivo : tres) {
                    if (!troca.copiaNovo(dwd + arquivo, pasta, arquivo, motivo)) {
                        return desfazTroca(linha.DATABASE, motivo);
                    }
                }
                logAtualizacao(
                    u"copiada nova %1 para o banco de dados \"%2\""_s.arg(tabela, linha.DATABASE),
                    1);
            }
        }
        troca.conclui();

        if (!iniciaServidor()) return naoReativou();
        janela.setCursorAmpulheta(false);
        atualizaInformacoes(u"troca de tabelas de CEP concluída"_s);
        logAtualizacao(u"troca de tabelas de CEP concluída"_s, 1);
        return true;
    } catch (const std::exception& e) {
        // The tables as they were and the server running, as far as that
        // can still be done.
        try {
            if (troca.alterou()) troca.desfaz();
            if (servidorParado) iniciaServidor();
        } catch (const std::exception&) {
        }
        return falhaComAviso(u"erro ao executar a troca de tabelas de CEP"_s,
                             u"Falha ao realizar a troca de tabelas de CEP. Motivo:\r\n"_s +
                                 QString::fromUtf8(e.what()));
    }
}
