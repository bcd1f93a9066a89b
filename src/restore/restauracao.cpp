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
#include "run/arquivos_pendentes.h"
#include "run/atualizacao_etapas.h"
#include "services/dm_serv_monitor.h"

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
    j.setTexto(u"lblEtapasAtu"_s, u"Etapas da restauração"_s);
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

// The 5.7 server folder an upgrade from 4.1 installed, when the backup is of
// the old server: its presence makes every start use "MySQL57".
QString servidor57Substituido(TModulos& m, const TBackupPreparado& b) {
    if (b.descricao.servico.compare(u"MySQL"_s, Qt::CaseInsensitive) != 0) return {};
    for (const QString& p : {u"C:\\Program Files (x86)\\MySQL\\MySQL Server 5.7"_s,
                             u"C:\\Program Files\\MySQL\\MySQL Server 5.7"_s}) {
        if (m.plataforma.files.directoryExists(paraStd(p)) &&
            !b.pastaDados.startsWith(p + u'\\', Qt::CaseInsensitive)) {
            return p;
        }
    }
    return {};
}

// What belongs to the installation being replaced and not to the backup's:
// the record of the update whose changes the restore undoes, the files that
// update left to be installed at a later start, and, over a 4.1 backup, the
// 5.7 server of the upgrade with the old library's renamed copy. Set aside
// with the rest, so that a failure brings them back too.
QStringList retiradas(TModulos& m, const TBackupPreparado& b) {
    QStringList lista{TAndamentoAtualizacao::caminhoWindows(), pastaPendentes()};
    if (const QString servidor = servidor57Substituido(m, b); !servidor.isEmpty()) {
        lista << servidor << pastaBase() + u"\\libmySQL_mysql41.dll"_s;
    }
    return lista;
}

QString gravaRegistro(TModulos& m, TRegistroRestauracao& r, const TTrocaInstalacao& t) {
    r.trocas = t.registro();
    return r.grava(m);
}

// Puts the backup in place; empty text, or why a piece could not go in
// (what went in stays until the caller undoes it).
QString colocaNoLugar(TAtualizacao& a, const TBackupPreparado& b, TRegistroRestauracao& r,
                      TTrocaInstalacao& troca) {
    const auto& maquina = a.m.plataforma.machine;
    auto& arquivos = a.m.plataforma.files;
    const auto host = [&](const QString& caminho) {
        return maquina.hostPath(paraStd(caminho)).value_or(fs::path());
    };
    const std::vector<Substituicao> lista = substituicoes(b, pastaBase());
    const int total = static_cast<int>(lista.size());
    contaLinha(a, LinhaEtapa::Backup, 0, total);
    a.atu.configuraBarraProgresso(total);
    a.atu.setLabelSituacao(u"Colocando o backup no lugar."_s);
    for (const QString& caminho : retiradas(a.m, b)) {
        if (!arquivos.fileExists(paraStd(caminho)) && !arquivos.directoryExists(paraStd(caminho)))
            continue;
        a.atu.logAtualizacao(
            u"Retirando \"%1\", que é da instalação substituída e não do backup."_s.arg(caminho),
            1);
        if (QString erro = troca.retira(host(caminho)); !erro.isEmpty()) return erro;
        if (caminho.endsWith(u"MySQL Server 5.7"_s)) {
            r.servidor57 = troca.registro().back().guardado;
        }
    }
    if (b.descricao.innodb) {
        // The shared files go as one set: one left over from now beside
        // those of the backup would not belong to them.
        std::error_code ec;
        const QStringList atuais = arquivosCompartilhadosInnoDB(host(b.pastaDados.chopped(1)), ec);
        if (ec) {
            return u"Não foi possível ler o diretório \"%1\": %2."_s.arg(b.pastaDados.chopped(1),
                                                                         motivoDoSistema(ec).texto);
        }
        for (const QString& nome : atuais) {
            a.atu.logAtualizacao(
                u"Retirando o arquivo do InnoDB \"%1\"."_s.arg(b.pastaDados + nome), 1);
            if (QString erro = troca.retira(host(b.pastaDados + nome)); !erro.isEmpty()) {
                return erro;
            }
        }
    }
    for (int i = 0; i < total; ++i) {
        const Substituicao& s = lista[static_cast<size_t>(i)];
        a.atu.logAtualizacao(u"Restaurando \"%1\"."_s.arg(s.alvo), 1);
        if (QString erro = troca.substitui(host(s.novo), host(s.alvo)); !erro.isEmpty()) {
            return erro;
        }
        contaLinha(a, LinhaEtapa::Backup, i + 1, total);
        a.atu.atualizaBarraProgresso(i + 1);
    }
    return {};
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

// Every table of the restored databases is opened and its first row read:
// an InnoDB table whose dictionary entry or tablespace did not come back
// fails right here. SHOW TABLES, which the 4.1 server knows too.
bool confereTabelas(TAtualizacao& a, const QStringList& bancos, QStringList& linhas) {
    auto& atu = a.atu;
    auto& conexao = a.m.DM->FDConnection;
    mostraLinhaExecutando(a, LinhaEtapa::Script);
    atu.setLabelSituacao(u"Verificando as tabelas restauradas."_s);
    conexao.setTempoLimite(a.m.configuracao.tempoLimiteBanco());
    QStringList erros;
    if (!conecta(a, erros)) {
        erros.removeDuplicates();
        conexao.setTempoLimite(0);
        linhas
            << u"Não foi possível conectar ao servidor de banco de dados para verificar as tabelas restauradas:"_s
            << erros;
        return false;
    }
    TFDQuery qry(conexao);
    QStringList tabelas;
    QStringList falhas;
    for (const QString& banco : bancos) {
        try {
            qry.setSql(u"show tables from !mBanco"_s);
            qry.setMacroIdentificador(u"mBanco"_s, banco);
            qry.open();
            for (qry.first(); !qry.eof(); qry.next()) {
                tabelas << banco + u'.' + qry.record().value(0).toString();
            }
            qry.close();
        } catch (const EErro& e) {
            falhas << u"O banco de dados \"%1\" não abre: %2"_s.arg(banco, e.mensagem());
        }
    }
    const int total = static_cast<int>(tabelas.size());
    contaLinha(a, LinhaEtapa::Script, 0, total);
    atu.configuraBarraProgresso(total);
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
        linhas << u"Estas tabelas do backup não abrem:"_s << falhas;
        return false;
    }
    atu.logAtualizacao(u"As %1 tabelas restauradas abrem."_s.arg(total), 1);
    mostraLinhaConcluida(a, LinhaEtapa::Script);
    return true;
}

// Waits through the one clock, 30 checks 2 seconds apart, for `pronto`.
template <typename Condicao>
bool aguardaAte(TAtualizacao& a, Condicao pronto) {
    for (int i = 0; i < 30; ++i) {
        if (pronto()) return true;
        aguarda(a, std::chrono::milliseconds(2000));
    }
    return pronto();
}

// Stops a service when it runs, and waits until it has stopped: a server
// still shutting down holds its files. False with the reason when it would
// not stop.
bool paraSeRodando(TAtualizacao& a, const QString& servico, QString& erro) {
    auto& monitor = *a.m.dmServMonitor;
    if (servico.isEmpty() || !monitor.servicoExiste(servico) || monitor.servicoParado(servico)) {
        return true;
    }
    if (!a.atu.executaServicoShell(0, kEsperaServicoSegundos, servico, erro)) return false;
    if (aguardaAte(a, [&] { return monitor.servicoParado(servico); })) return true;
    erro = u"o serviço \"%1\" não terminou de parar."_s.arg(servico);
    return false;
}

void mostraSucesso(TAtualizacao& a, const QString& nome, const QStringList& avisos) {
    a.atu.logAtualizacao(u"Backup restaurado."_s, 1);
    a.janela.setTexto(u"lblStatus"_s, u"Backup restaurado: "_s + nome);
    a.janela.setTexto(u"lblOk"_s, u"Backup restaurado"_s);
    if (!avisos.isEmpty()) {
        a.janela.setTexto(u"memErros"_s,
                          (QStringList{u"Backup restaurado."_s} + avisos).join(u"\r\n"_s));
        a.janela.mostraPagina(u"ntbClient"_s, u"pageErros"_s);
    }
    a.janela.mostraPagina(u"ntbStatus"_s, u"pageAtualizacaoConcluida"_s);
    a.janela.mostraPagina(u"ntbBottom"_s, u"pageAtualizado"_s);
    liberaJanela(a);
}

QString nomeDoArquivo(const QString& caminho) {
    return caminho.mid(caminho.lastIndexOf(u'\\') + 1);
}

bool restaura(TAtualizacao& a, const TComandoRestauracao& c) {
    auto& atu = a.atu;
    mostraInicio(a);
    atu.logAtualizacao(u"Iniciando a restauração de um backup."_s, 1);
    const QString nadaParado = u"Nada foi parado nem substituído."_s;
    if (!c.valido) {
        return falha(
            a, {u"Informe um nome de backup só: Atualizador.exe /restaurar NOME."_s, nadaParado});
    }
    TRegistroRestauracao r;
    QString erro;
    if (TRegistroRestauracao::le(a.m, r, erro) || !erro.isEmpty()) {
        return falha(
            a,
            {u"Uma restauração anterior não terminou (\"%1\"). Abra o atualizador sem \"/restaurar\": ele a conclui ou devolve a instalação como estava antes dela."_s
                 .arg(TRegistroRestauracao::caminhoWindows()),
             nadaParado});
    }
    TBackupPreparado b;
    if (!preparaBackup(a.m, c.nome, b, erro)) return falha(a, {erro, nadaParado});
    const QString nome = nomeDoArquivo(b.arquivo);
    a.janela.setTexto(u"lblStatus"_s, u"Restaurando o backup "_s + nome);
    atu.logAtualizacao(u"O backup \"%1\" está completo e é desta instalação."_s.arg(b.arquivo), 1);

    r = TRegistroRestauracao{};
    r.arquivo = b.arquivo;
    r.pasta = b.pasta;
    r.servicoRestaurado = b.descricao.servico;
    r.bancos = b.descricao.bancos + b.descricao.bancosInnoDB;
    if (erro = r.grava(a.m); !erro.isEmpty()) {
        a.m.dmUtils->deletarDiretorio(b.pasta);
        return falha(a, {erro, nadaParado});
    }
    // The run's own stop, with its rules for each service; the server it
    // decides on is the one the restore replaces the files of.
    atu.gUltimaVersaoAntesAtualizacao = b.descricao.versao;
    if (paraServicos(a) == DesfechoEtapa::Encerrada) {
        a.janela.setTexto(u"lblStatus"_s, kStatusFalha);
        a.m.dmUtils->deletarDiretorio(b.pasta);
        TRegistroRestauracao::apaga(a.m);
        return false;
    }
    r.servicoParado = a.servicoBanco;
    r.backupRodando = a.backupRodando;
    r.fase = TRegistroRestauracao::Fase::Trocando;
    TTrocaInstalacao troca(a.m.plataforma.machine, pastaAnteriorRestauracao(a.m, r),
                           [&] { return gravaRegistro(a.m, r, troca); });
    QStringList linhas;
    erro = gravaRegistro(a.m, r, troca);
    if (erro.isEmpty()) erro = colocaNoLugar(a, b, r, troca);
    if (erro.isEmpty()) {
        r.fase = TRegistroRestauracao::Fase::Conferindo;
        erro = gravaRegistro(a.m, r, troca);
    }
    if (!erro.isEmpty()) {
        a.atu.logAtualizacao(erro, 1);
        linhas << u"A restauração do backup \"%1\" falhou: %2"_s.arg(b.arquivo, erro);
        desfazRestauracao(a, r, troca, linhas);
        return falha(a, linhas);
    }
    mostraLinhaConcluida(a, LinhaEtapa::Backup);

    if (!iniciaEConfereRestauracao(a, r, linhas)) {
        linhas.prepend(u"A restauração do backup \"%1\" falhou:"_s.arg(b.arquivo));
        desfazRestauracao(a, r, troca, linhas);
        return falha(a, linhas);
    }
    r.fase = TRegistroRestauracao::Fase::Concluindo;
    if (erro = gravaRegistro(a.m, r, troca); !erro.isEmpty()) atu.logAtualizacao(erro, 1);
    mostraSucesso(a, nome, concluiRestauracao(a, r));
    return true;
}

}  // namespace

fs::path pastaAnteriorRestauracao(TModulos& m, const TRegistroRestauracao& r) {
    return m.plataforma.machine.hostPath(paraStd(r.pasta + u"\\anterior"_s)).value_or(fs::path());
}

bool iniciaEConfereRestauracao(TAtualizacao& a, TRegistroRestauracao& r, QStringList& linhas) {
    mostraLinhaExecutando(a, LinhaEtapa::MySQL57);
    contaLinha(a, LinhaEtapa::MySQL57, 0, 1);
    QString erro;
    if (!a.atu.executaServicoShell(1, kEsperaServicoSegundos, r.servicoRestaurado, erro)) {
        linhas << u"O servidor de banco de dados não iniciou com os arquivos do backup:"_s << erro;
        return false;
    }
    contaLinha(a, LinhaEtapa::MySQL57, 1, 1);
    mostraLinhaConcluida(a, LinhaEtapa::MySQL57);
    return confereTabelas(a, r.bancos, linhas);
}

bool desfazRestauracao(TAtualizacao& a, TRegistroRestauracao& r, TTrocaInstalacao& t,
                       QStringList& linhas) {
    auto& atu = a.atu;
    atu.logAtualizacao(u"Devolvendo ao lugar o que a restauração substituiu."_s, 1);
    // From here on the restore is being undone: a start after a cut here
    // goes on undoing it rather than trying to finish it.
    r.fase = TRegistroRestauracao::Fase::Trocando;
    r.trocas = t.registro();
    if (QString erro = r.grava(a.m); !erro.isEmpty()) atu.logAtualizacao(erro, 1);
    atu.setLabelSituacao(u"Devolvendo a instalação como estava."_s);
    const auto manter = [&](const QStringList& motivo) {
        linhas
            << motivo
            << u"O que foi substituído está guardado no diretório \"%1\". Abra o atualizador novamente (sem \"/restaurar\") para devolvê-lo ao lugar."_s
                   .arg(r.pasta + u"\\anterior"_s);
        atu.logAtualizacao(linhas.join(u' '), 1);
        return false;
    };
    // No server may hold the files while they go back.
    for (const QString& servico : {r.servicoRestaurado, r.servicoParado}) {
        QString erro;
        if (!paraSeRodando(a, servico, erro)) {
            return manter({u"O serviço \"%1\" não parou: %2"_s.arg(servico, erro)});
        }
    }
    if (const QStringList falhas = t.desfaz(); !falhas.isEmpty()) return manter(falhas);
    linhas << u"Tudo o que havia sido substituído voltou ao lugar."_s
           << u"Nada foi alterado: a instalação está como antes da restauração."_s;
    if (!r.servicoParado.isEmpty()) {
        QString erro;
        if (!atu.executaServicoShell(1, kEsperaServicoSegundos, r.servicoParado, erro)) {
            linhas << u"O servidor de banco de dados não iniciou novamente: "_s + erro;
        }
    }
    if (r.backupRodando) {
        a.m.dmUtils->shellExecuta(u"C:\\Nortavo\\NortavoBackup.exe"_s, QString(), false,
                                  kJanelaMinimizada);
    }
    a.m.dmUtils->deletarDiretorio(r.pasta);
    if (QString erro = TRegistroRestauracao::apaga(a.m); !erro.isEmpty()) linhas << erro;
    atu.logAtualizacao(linhas.join(u' '), 1);
    return true;
}

QStringList concluiRestauracao(TAtualizacao& a, TRegistroRestauracao& r) {
    auto& atu = a.atu;
    auto& monitor = *a.m.dmServMonitor;
    QStringList avisos;
    if (r.backupRodando) {
        a.m.dmUtils->shellExecuta(u"C:\\Nortavo\\NortavoBackup.exe"_s, QString(), false,
                                  kJanelaMinimizada);
        aguarda(a, std::chrono::milliseconds(5000));
    }
    const QString anterior = r.pasta + u"\\anterior"_s;
    for (const auto& t : r.trocas) {
        if (t.alvo.compare(pastaPendentes(), Qt::CaseInsensitive) == 0 && !t.guardado.isEmpty()) {
            avisos
                << u"Os arquivos que a atualização deixou pendentes em \"%1\" não foram instalados sobre o backup restaurado e foram excluídos."_s
                       .arg(t.alvo);
        }
    }
    if (!r.servidor57.isEmpty()) {
        // The upgrade's server goes with its service: the old one runs again.
        if (monitor.servicoExiste(u"MySQL57"_s)) {
            QString erro;
            paraSeRodando(a, u"MySQL57"_s, erro);
            atu.logAtualizacao(u"Removendo o serviço \"MySQL57\" do MySQL 5.7 substituído."_s, 1);
            const QString falhaShell = a.m.dmUtils->shellExecuta(
                r.servidor57 + u"\\bin\\mysqld.exe"_s, u"--remove MySQL57"_s, false, SW_HIDE);
            if (!falhaShell.isEmpty()) atu.logAtualizacao(falhaShell, 1);
            if (!aguardaAte(a, [&] { return !monitor.servicoExiste(u"MySQL57"_s); })) {
                avisos
                    << u"O serviço \"MySQL57\" não pôde ser removido. Remova-o executando \"sc delete MySQL57\" em um prompt de comando aberto como administrador."_s;
            }
        }
        avisos
            << u"O MySQL 5.7 instalado pela atualização foi removido; o serviço \"%1\" voltou a ser o servidor de banco de dados."_s
                   .arg(r.servicoRestaurado);
    }
    atu.logAtualizacao(
        u"Excluindo o diretório \"%1\" com o que a restauração substituiu."_s.arg(anterior), 1);
    a.m.dmUtils->deletarDiretorio(r.pasta);
    if (QString erro = TRegistroRestauracao::apaga(a.m); !erro.isEmpty()) avisos << erro;
    for (const QString& aviso : avisos) atu.logAtualizacao(aviso, 1);
    return avisos;
}

TComandoRestauracao leComandoRestauracao(const QStringList& AArgumentos) {
    TComandoRestauracao c;
    for (qsizetype i = 1; i < AArgumentos.size(); ++i) {
        if (AArgumentos[i].compare(u"/restaurar"_s, Qt::CaseInsensitive) != 0) continue;
        c.pedida = true;
        c.nome = AArgumentos.value(i + 1);
        c.valido = AArgumentos.size() - i - 1 <= 1;
        break;
    }
    return c;
}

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
