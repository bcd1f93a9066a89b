#include "common/caminhos.h"
#include "common/dm.h"
#include "common/erro.h"
#include "common/janela.h"
#include "common/modulos.h"
#include "engine/dm_atualizador.h"

namespace {

// The version whose scripts move the pictures from files into the database.
constexpr int kVersaoFotosEmBlob = 3250000;
// Statements between two repaints of the window while a script runs.
constexpr int kInstrucoesPorRepintura = 25;

using Estado = TAndamentoAtualizacao::Estado;

}  // namespace

TFDConnection& TdmAtualizador::conexaoDoScript() {
    return m_.DM->FDConnection;
}

void TdmAtualizador::FDScriptError(const TErroScriptSql& AErro) {
    // Both at once: a "%2" inside the server's message stays as it is.
    logAtualizacao(u"%1 (linha %2 do script)"_s.arg(AErro.mensagem, QString::number(AErro.linha)),
                   1);
}

bool TdmAtualizador::atualizaScriptsSQLNortavo(QString& AExceptionMessage) {
    auto& janela = m_.frmPrincAtualizacao;
    auto& conexao = m_.DM->FDConnection;
    const int total = static_cast<int>(cdsBanco.recordCount()) * gTotalScriptsAtualizacao;
    janela.setTexto(u"lblAtuScript"_s, u"0/%1"_s.arg(total));
    configuraBarraProgresso(total);
    FDScript.OnProgresso = [this, feitas = 0]() mutable {
        if (++feitas % kInstrucoesPorRepintura == 0) m_.frmPrincAtualizacao.processaMensagens();
    };
    // A script is recorded as concluded only once the server has written its
    // changes to the tables' files: the suite's MyISAM tables keep index
    // blocks in the server's memory until then.
    FDScript.GravaTabelasAoFim = true;
    int feitos = 0;
    for (cdsBanco.first(); !cdsBanco.eof(); cdsBanco.next()) {
        const QString banco = cdsBanco.atual().DATABASE;
        try {
            conexao.setConnected(false);
            conexao.Params[u"Server"_s] = u"LocalHost"_s;
            conexao.Params[u"Database"_s] = banco;
            conexao.setConnected(true);
        } catch (const EErro& e) {
            AExceptionMessage = e.mensagem();
            return false;
        }

        cdsVerArquivos.ordenaPor([](const TLinhaVerArquivo& l) { return l.VER; });
        for (cdsVerArquivos.first(); !cdsVerArquivos.eof(); cdsVerArquivos.next()) {
            const TLinhaVerArquivo entrada = cdsVerArquivos.atual();
            if (!entrada.ARQUIVO.contains(u".sql"_s, Qt::CaseSensitive)) continue;
            ++feitos;
            janela.setTexto(u"lblAtuScript"_s, u"%1/%2"_s.arg(feitos).arg(total));
            // A script runs on a database once: a continued run passes over
            // what its record gives as done. One whose start is recorded but
            // not its end never reaches here (the next start stops first).
            if (gAndamento.script(banco, entrada.VER, entrada.ARQUIVO) == Estado::Concluido) {
                logAtualizacao(
                    u"O banco de dados \"%1\" já foi atualizado para a versão %2 (atualização interrompida)."_s
                        .arg(banco, entrada.ARQUIVO),
                    1);
                continue;
            }
            const QString situacao = u"Atualizando o banco de dados \"%1\" para a versão %2"_s.arg(
                banco, entrada.ARQUIVO);
            logAtualizacao(situacao, 1);
            setLabelSituacao(situacao);
            atualizaBarraProgresso(feitos);
            gAndamento.marcaScript(banco, entrada.VER, entrada.ARQUIVO, Estado::Iniciado);
            if (entrada.VER == kVersaoFotosEmBlob) {
                const QString fotos = u"Executando scripts e processos de conversão de fotos."_s;
                logAtualizacao(fotos, 1);
                setLabelSituacao(fotos);
                converteFotosParaBlob();
                configuraBarraProgresso(total);
            }
            // A failure part-way leaves the script recorded as started and
            // not concluded: the next start does not run it again and names
            // the backup instead.
            try {
                FDScript.executaArquivo(caminhoHost(m_.plataforma.machine,
                                                    pastaBase() + u"\\dwd\\"_s + entrada.ARQUIVO),
                                        m_.plataforma.system.ansiCodePage());
            } catch (const EErro& e) {
                // Nothing of it reached the server (a file that cannot be
                // read, no link to begin with) and no conversion ran before
                // it: it is safe to run later, and not recorded as cut.
                if (!FDScript.enviouInstrucoes() && entrada.VER != kVersaoFotosEmBlob) {
                    gAndamento.marcaScript(banco, entrada.VER, entrada.ARQUIVO, Estado::Nenhum);
                }
                AExceptionMessage = e.mensagem();
                return false;
            }
            gAndamento.marcaScript(banco, entrada.VER, entrada.ARQUIVO, Estado::Concluido);
        }

        qryAux.close();
        qryAux.setSql(u"show tables"_s);
        qryAux.open();
        if (qryAux.recordCount() > 0) {
            configuraBarraProgresso(static_cast<int>(qryAux.recordCount()));
            int tabelas = 0;
            for (qryAux.first(); !qryAux.eof(); qryAux.next()) {
                ++tabelas;
                atualizaBarraProgresso(tabelas);
                const QString tabela = qryAux.field(u"Tables_in_"_s + banco).toString();
                const QString situacao =
                    u"Otimizando o banco de dados \"%1\": %2"_s.arg(banco, tabela);
                logAtualizacao(situacao, 1);
                setLabelSituacao(situacao);
                qryAux2.close();
                // The name comes from the server, but a table may be named
                // anything: it goes into the statement as an identifier.
                qryAux2.setSql(u"OPTIMIZE TABLE "_s + identificadorSql(tabela));
                qryAux2.open();
            }
        }
        m_.plataforma.clock.sleep(std::chrono::milliseconds(1000));
    }
    qryAux2.close();
    qryAux.close();
    atualizaInformacoes(u"versões instaladas"_s);
    return true;
}
