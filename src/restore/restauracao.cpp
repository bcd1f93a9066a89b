// The restore behind `Atualizador.exe /restaurar [NOME]`: the backup is made
// ready beside the installation, then the services are stopped as the update
// run stops them, everything the backup holds goes in at once (or nothing
// does), the database server starts and every restored table is opened.
#include "restore/restauracao.h"

#include <exception>
#include <filesystem>

#include "common/caminhos.h"
#include "common/dm.h"
#include "common/dm_utils.h"
#include "common/erro.h"
#include "common/falhas_arquivo.h"
#include "common/janela.h"
#include "common/modulos.h"
#include "engine/abertura.h"
#include "engine/andamento_atualizacao.h"
#include "engine/dm_atualizador.h"
#include "restore/restauracao_etapas.h"
#include "run/arquivos_innodb.h"
#include "run/atualizacao_etapas.h"

namespace fs = std::filesystem;

namespace {

constexpr int kEsperaServicoSegundos = 30;
constexpr int kJanelaMinimizada = 2;  // SW_SHOWMINIMIZED
const QString kStatusFalha = u"Falha na restauração do backup"_s;

// The stage page as the restore uses it: no download, and the rows of the
// server and of the scripts tell the server's start and the tables' check.
void mostraInicio(TAtualizacao& a) {
    auto& j = a.janela;
    j.setDesabilitarAcoes(true);
    j.setCursorAmpulheta(true);
    j.setTexto(u"lblStatus"_s, u"Restaurando backup"_s);
    j.mostraPagina(u"ntbClient"_s, u"pageEtapasAtualizacao"_s);
    j.mostraPagina(u"ntbStatus"_s, u"pageBarraProgresso"_s);
    j.mostraPagina(u"ntbBottom"_s, u"pageVazia"_s);
    j.setTexto(u"lblAtuBackupInfo"_s, u"Restaurando backup"_s);
    j.setTexto(u"lblAtuMySQL57Info"_s, u"Iniciando o servidor de banco de dados"_s);
    j.setTexto(u"lblAtuScriptInfo"_s, u"Verificando as tabelas restauradas"_s);
    mostraPainelLinha(a, LinhaEtapa::Download, false);
    mostraPainelLinha(a, LinhaEtapa::MySQL57, true);
    a.atu.configuraBarraProgresso(1);
    mostraLinhaExecutando(a, LinhaEtapa::Backup);
}

bool falha(TAtualizacao& a, const QStringList& linhas) {
    a.janela.setTexto(u"lblStatus"_s, kStatusFalha);
    exibeErrosAtualizacao(a, linhas, true);
    return false;
}

// The database server the restore stopped, and the backup program, running
// again after a restore that put nothing in place; the failure to start the
// server, if any.
QString retomaServicos(TAtualizacao& a) {
    QString erro;
    if (!a.servicoBanco.isEmpty() &&
        !a.atu.executaServicoShell(1, kEsperaServicoSegundos, a.servicoBanco, erro)) {
        erro = u"O servidor de banco de dados não iniciou novamente: "_s + erro;
    }
    if (a.backupRodando) {
        a.m.dmUtils->shellExecuta(u"C:\\Nortavo\\NortavoBackup.exe"_s, QString(), false,
                                  kJanelaMinimizada);
    }
    return erro;
}

struct Substituicao {
    QString novo;  // Windows paths
    QString alvo;
};

// What goes where, in order: the databases and the server's InnoDB files,
// then the report folders, Config.ini and the programs.
std::vector<Substituicao> substituicoes(const TBackupPreparado& b, const QString& base) {
    const TDescricaoBackup& d = b.descricao;
    std::vector<Substituicao> lista;
    for (const QString& banco : d.bancos) {
        lista.push_back({b.restaurar() + u"\\dados\\"_s + banco, b.pastaDados + banco});
    }
    if (d.innodb) {
        for (const QString& nome : d.arquivosInnoDB + d.bancosInnoDB) {
            lista.push_back({b.restaurar() + u"\\innodb\\"_s + nome, b.pastaDados + nome});
        }
    }
    for (const QString& pasta : {u"reports"_s, u"beep"_s}) {
        for (const auto& arquivo : d.arquivos) {
            if (arquivo.nome == pasta + u".zip"_s) {
                lista.push_back({b.restaurar() + u'\\' + pasta, base + u'\\' + pasta});
            }
        }
    }
    for (const auto& arquivo : d.arquivos) {
        const QString& nome = arquivo.nome;
        const bool programa = nome.endsWith(u".exe"_s, Qt::CaseInsensitive) ||
                              nome.endsWith(u".dll"_s, Qt::CaseInsensitive);
        // The running updater is never replaced, whatever the letter case.
        if (nome == u"Config.ini"_s ||
            (programa && nome.compare(u"Atualizador.exe"_s, Qt::CaseInsensitive) != 0)) {
            lista.push_back({b.arquivos() + u'\\' + nome, base + u'\\' + nome});
        }
    }
    return lista;
}

// Puts the backup in place. On a failure everything replaced so far goes
// back, the server and the backup program run again, and the errors page
// says so.
bool colocaNoLugar(TAtualizacao& a, const TBackupPreparado& b) {
    const auto& maquina = a.m.plataforma.machine;
    const auto host = [&](const QString& caminho) {
        return maquina.hostPath(paraStd(caminho)).value_or(fs::path());
    };
    const std::vector<Substituicao> lista = substituicoes(b, pastaBase());
    TTrocaInstalacao troca(maquina, host(b.anterior()));
    const int total = static_cast<int>(lista.size());
    contaLinha(a, LinhaEtapa::Backup, 0, total);
    a.atu.configuraBarraProgresso(total);
    a.atu.setLabelSituacao(u"Colocando o backup no lugar."_s);
    QString erro;
    if (b.descricao.innodb) {
        // The shared files go as one set: one left over from now beside
        // those of the backup would not belong to them.
        std::error_code ec;
        const QStringList atuais = arquivosCompartilhadosInnoDB(host(b.pastaDados.chopped(1)), ec);
        if (ec) {
            erro = u"Não foi possível ler o diretório \"%1\": %2."_s.arg(b.pastaDados.chopped(1),
                                                                         motivoDoSistema(ec).texto);
        }
        for (const QString& nome : atuais) {
            if (!erro.isEmpty()) break;
            a.atu.logAtualizacao(
                u"Retirando o arquivo do InnoDB \"%1\"."_s.arg(b.pastaDados + nome), 1);
            erro = troca.retira(host(b.pastaDados + nome));
        }
    }
    for (int i = 0; i < total && erro.isEmpty(); ++i) {
        const Substituicao& s = lista[static_cast<size_t>(i)];
        a.atu.logAtualizacao(u"Restaurando \"%1\"."_s.arg(s.alvo), 1);
        erro = troca.substitui(host(s.novo), host(s.alvo));
        contaLinha(a, LinhaEtapa::Backup, i + 1, total);
        a.atu.atualizaBarraProgresso(i + 1);
    }
    if (erro.isEmpty()) return true;

    a.atu.logAtualizacao(erro, 1);
    const QStringList naoVoltaram = troca.desfaz();
    const QString semServidor = retomaServicos(a);
    QStringList linhas{u"A restauração do backup \"%1\" falhou: %2"_s.arg(b.arquivo, erro)};
    if (naoVoltaram.isEmpty()) {
        a.m.dmUtils->deletarDiretorio(b.pasta);
        linhas << u"Tudo o que havia sido substituído voltou ao lugar."_s;
    } else {
        linhas << naoVoltaram
               << u"O que não voltou ao lugar está no diretório \"%1\"."_s.arg(b.anterior());
    }
    if (!semServidor.isEmpty()) linhas << semServidor;
    return falha(a, linhas);
}

// Tries the application account, then the administrator with the
// application password and without a password.
bool conecta(TAtualizacao& a, QStringList& erros) {
    auto& conexao = a.m.DM->FDConnection;
    const QString senha = a.m.configuracao.senhaAplicacao();
    const std::pair<QString, QString> contas[] = {
        {u"nortavo"_s, senha}, {u"root"_s, senha}, {u"root"_s, QString()}};
    for (const auto& [usuario, senhaConta] : contas) {
        try {
            conexao.setConnected(false);
            conexao.Params[u"Server"_s] = u"LocalHost"_s;
            conexao.Params[u"Database"_s] = u"mysql"_s;
            conexao.Params[u"User_Name"_s] = usuario;
            conexao.Params[u"Password"_s] = senhaConta;
            conexao.setConnected(true);
            return true;
        } catch (const EErro& e) {
            erros << e.mensagem();
        }
    }
    return false;
}

// Every base table of the restored databases is opened and its first row
// read: an InnoDB table whose dictionary entry or tablespace did not come
// back fails right here.
bool confereTabelas(TAtualizacao& a, const TBackupPreparado& b) {
    auto& atu = a.atu;
    auto& conexao = a.m.DM->FDConnection;
    mostraLinhaExecutando(a, LinhaEtapa::Script);
    atu.setLabelSituacao(u"Verificando as tabelas restauradas."_s);
    conexao.setTempoLimite(a.m.configuracao.tempoLimiteBanco());
    QStringList erros;
    if (!conecta(a, erros)) {
        erros.removeDuplicates();
        return falha(
            a,
            QStringList{
                u"O backup foi restaurado, mas não foi possível conectar ao servidor de banco de dados para verificar as tabelas:"_s} +
                erros);
    }
    TFDQuery qry(conexao);
    QStringList tabelas;
    for (const QString& banco : b.descricao.bancos + b.descricao.bancosInnoDB) {
        qry.setSql(
            u"select TABLE_NAME from information_schema.TABLES where TABLE_SCHEMA = :vp1 and TABLE_TYPE = 'BASE TABLE' order by TABLE_NAME"_s);
        qry.setParam(u"vp1"_s, banco.toLower());
        qry.open();
        for (qry.first(); !qry.eof(); qry.next()) {
            tabelas << banco + u'.' + qry.field(u"TABLE_NAME"_s).toString();
        }
        qry.close();
    }
    const int total = static_cast<int>(tabelas.size());
    contaLinha(a, LinhaEtapa::Script, 0, total);
    atu.configuraBarraProgresso(total);
    QStringList falhas;
    for (int i = 0; i < total; ++i) {
        const QString& tabela = tabelas[i];
        const qsizetype ponto = tabela.indexOf(u'.');
        try {
            qry.setSql(u"select 1 from !mBanco.!mTabela limit 1"_s);
            qry.setMacroIdentificador(u"mBanco"_s, tabela.left(ponto));
            qry.setMacroIdentificador(u"mTabela"_s, tabela.mid(ponto + 1));
            qry.open();
            qry.close();
        } catch (const EErro& e) {
            falhas << u"A tabela \"%1\" não abre: %2"_s.arg(tabela, e.mensagem());
        }
        contaLinha(a, LinhaEtapa::Script, i + 1, total);
        atu.atualizaBarraProgresso(i + 1);
    }
    conexao.setTempoLimite(0);
    conexao.setConnected(false);
    if (!falhas.isEmpty()) {
        return falha(
            a, QStringList{u"O backup foi restaurado, mas estas tabelas não abrem:"_s} + falhas);
    }
    atu.logAtualizacao(u"As %1 tabelas restauradas abrem."_s.arg(total), 1);
    mostraLinhaConcluida(a, LinhaEtapa::Script);
    return true;
}

bool restaura(TAtualizacao& a, const TComandoRestauracao& c) {
    auto& atu = a.atu;
    auto& arquivos = a.m.plataforma.files;
    mostraInicio(a);
    atu.logAtualizacao(u"Iniciando a restauração de um backup."_s, 1);
    const QString nadaParado = u"Nada foi parado nem substituído."_s;
    if (!c.valido) {
        return falha(
            a, {u"Informe um nome de backup só: Atualizador.exe /restaurar NOME."_s, nadaParado});
    }
    TBackupPreparado b;
    QString erro;
    if (!preparaBackup(a.m, c, b, erro)) return falha(a, {erro, nadaParado});
    const QString nome = b.arquivo.mid(b.arquivo.lastIndexOf(u'\\') + 1);
    a.janela.setTexto(u"lblStatus"_s, u"Restaurando o backup "_s + nome);
    atu.logAtualizacao(u"O backup \"%1\" está completo e é desta instalação."_s.arg(b.arquivo), 1);

    // The run's own stop, with its rules for each service; the server it
    // decides on is the one the restore replaces the files of.
    atu.gUltimaVersaoAntesAtualizacao = b.descricao.versao;
    if (paraServicos(a) == DesfechoEtapa::Encerrada) {
        a.janela.setTexto(u"lblStatus"_s, kStatusFalha);
        a.m.dmUtils->deletarDiretorio(b.pasta);
        return false;
    }
    if (!colocaNoLugar(a, b)) return false;
    a.m.dmUtils->deletarDiretorio(b.pasta);
    mostraLinhaConcluida(a, LinhaEtapa::Backup);

    mostraLinhaExecutando(a, LinhaEtapa::MySQL57);
    contaLinha(a, LinhaEtapa::MySQL57, 0, 1);
    if (!atu.executaServicoShell(1, kEsperaServicoSegundos, b.descricao.servico, erro)) {
        return falha(
            a, {u"O backup foi restaurado, mas o servidor de banco de dados não iniciou:"_s, erro});
    }
    contaLinha(a, LinhaEtapa::MySQL57, 1, 1);
    mostraLinhaConcluida(a, LinhaEtapa::MySQL57);
    if (a.backupRodando) {
        a.m.dmUtils->shellExecuta(u"C:\\Nortavo\\NortavoBackup.exe"_s, QString(), false,
                                  kJanelaMinimizada);
        aguarda(a, std::chrono::milliseconds(5000));
    }
    if (!confereTabelas(a, b)) return false;

    // The record an interrupted update left behind: after a restore the
    // installation is back before that update, so the record goes.
    const QString registro = TAndamentoAtualizacao::caminhoWindows();
    if (arquivos.fileExists(paraStd(registro))) {
        atu.logAtualizacao(
            u"Excluindo o registro da atualização interrompida \"%1\"."_s.arg(registro), 1);
        if (!arquivos.deleteFile(paraStd(registro))) {
            return falha(
                a,
                {u"O backup foi restaurado, mas não foi possível excluir o registro da atualização interrompida \"%1\"."_s
                     .arg(registro)});
        }
    }

    atu.logAtualizacao(u"Backup restaurado."_s, 1);
    a.janela.setTexto(u"lblStatus"_s, u"Backup restaurado: "_s + nome);
    a.janela.setTexto(u"lblOk"_s, u"Backup restaurado"_s);
    a.janela.mostraPagina(u"ntbStatus"_s, u"pageAtualizacaoConcluida"_s);
    a.janela.mostraPagina(u"ntbBottom"_s, u"pageAtualizado"_s);
    liberaJanela(a);
    return true;
}

}  // namespace

bool preparaRestauracao(TModulos& m) {
    return iniciaJanelaDoAtualizador(m);
}

bool executaRestauracao(TModulos& m, const TComandoRestauracao& AComando) {
    const TOperacoesAtualizacao operacoes = TOperacoesAtualizacao::doModulo(m);
    TAtualizacao a{m, *m.dmAtualizador, m.frmPrincAtualizacao, operacoes};
    try {
        return restaura(a, AComando);
    } catch (const std::exception& e) {
        // EErro among them: its what() is its message.
        return falha(a, {QString::fromUtf8(e.what())});
    } catch (...) {
        return falha(a, {u"Erro inesperado durante a restauração do backup."_s});
    }
}
