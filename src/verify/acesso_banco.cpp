#include <QSet>

#include "common/caminhos.h"
#include "common/dm.h"
#include "common/erro.h"
#include "common/janela.h"
#include "common/modulos.h"
#include "engine/dm_atualizador.h"
#include "run/atualizacao_interrompida.h"
#include "verify/contas_mysql.h"
#include "verify/pasta_data.h"

TdmAtualizador::Desfecho TdmAtualizador::verificaBancoDeDados() {
    auto& arquivos = m_.plataforma.files;
    auto& conexao = m_.DM->FDConnection;

    // A. The database server's service.
    configuraBarraProgresso(1);
    setLabelSituacao(u"Verificando: Serviço do MySQL"_s);
    const bool serie57 =
        arquivos.directoryExists("C:\\Program Files (x86)\\MySQL\\MySQL Server 5.7") ||
        arquivos.directoryExists("C:\\Program Files\\MySQL\\MySQL Server 5.7");
    QString erro;
    if (!executaServicoShell(1, 30, serie57 ? u"MySQL57"_s : u"MySQL"_s, erro)) {
        exibeFalha({erro});
        return Desfecho::Encerrada;
    }

    // B. Connection, repairing the accounts when only the administrator gets in.
    configuraBarraProgresso(1);
    setLabelSituacao(u"Verificando: Conexão com o MySQL"_s);
    const QString senhaAplicacao = m_.configuracao.senhaAplicacao();
    QStringList erros;
    const TAcessoMysql acesso = conectaMysqlLocal(conexao, senhaAplicacao, erros);
    if (acesso == TAcessoMysql::Nenhum) {
        exibeFalha(
            {u"Não foi possivel se conectar ao MySQL, foram realizadas as seguintes tentativas:"_s,
             u"- Utilizando senha:"_s, erros.value(0), u"- Sem senha:"_s, erros.value(1),
             u"- Administrador com a senha da aplicação:"_s, erros.value(2)});
        return Desfecho::Encerrada;
    }
    if (acesso != TAcessoMysql::Aplicacao) {
        logAtualizacao(
            acesso == TAcessoMysql::RootSemSenha
                ? u"Conectado ao MySQL pelo administrador sem senha, ajustando as contas de acesso."_s
                : u"Conectado ao MySQL pelo administrador com a senha da aplicação, ajustando novamente as contas de acesso."_s,
            1);
        QStringList falha;
        if (!reparaContasMysql(*this, conexao, senhaAplicacao, m_.configuracao.senhaSuporte(),
                               falha)) {
            exibeFalha(falha, true);
            return Desfecho::Encerrada;
        }
    }

    // C. Data folder.
    configuraBarraProgresso(3);
    setLabelSituacao(u"Configurando o atualizador: Guardando diretorio da pasta data"_s);
    atualizaBarraProgresso(0);
    qryAux.close();
    qryAux.setSql(u"show variables like 'datadir';"_s);
    qryAux.open();
    const QString pastaData =
        qryAux.recordCount() == 0
            ? QString()
            : pastaDataDoServidor(m_.plataforma.machine, qryAux.field(u"Value"_s).toString());
    if (pastaData.isEmpty()) {
        exibeFalha({u"Falha, não foi possível encontrar o local de instalação do MySQL"_s}, true);
        return Desfecho::Encerrada;
    }
    gPastaData = pastaData;
    qryAux.close();

    // D. Company databases, in name order.
    setLabelSituacao(u"Configurando o atualizador: Listando bancos de dados"_s);
    atualizaBarraProgresso(1);
    cdsBanco.recria();
    qryAux.setSql(u"show databases"_s);
    qryAux.open();
    for (qryAux.first(); !qryAux.eof(); qryAux.next()) {
        const QString nome = qryAux.field(u"Database"_s).toString();
        if (nome.left(7).toLower() == u"nortavo"_s) cdsBanco.append({nome, 0, QString()});
    }
    qryAux.close();
    cdsBanco.ordenaPor([](const TLinhaBanco& l) { return l.DATABASE; });
    // A record of a run that did not conclude is trusted only once the server
    // agrees with it, before its versions are taken as the installed ones.
    if (QStringList falha; !confereAndamentoNoServidor(m_, falha)) {
        logAtualizacao(falha.join(u' '), 1);
        exibeFalha(falha, true);
        return Desfecho::Encerrada;
    }

    // E. Installed versions, clean-up and company data.
    setLabelSituacao(u"Configurando o atualizador: Verificando versão dos bancos de dados"_s);
    atualizaBarraProgresso(2);
    gUltimaVersaoAntesAtualizacao = 0;
    gVersaoFormAntesAtualizacao.clear();
    // A run that did not conclude may have written the new version rows in
    // some databases only: its record explains that mix, and the version
    // before the update is the one it recorded.
    const bool retomada = gAndamento.ativo();
    QSet<int> versoesDaRetomada;
    if (retomada) {
        gUltimaVersaoAntesAtualizacao = gAndamento.versaoAnterior();
        gVersaoFormAntesAtualizacao = gAndamento.versaoAnteriorTexto();
        m_.frmPrincAtualizacao.setTexto(u"lblVersaoAtual"_s,
                                        u"Versão atual: "_s + gVersaoFormAntesAtualizacao);
        for (const auto& v : gAndamento.versoes()) versoesDaRetomada.insert(v.VER);
    }
    QStringList versoesLidas;  // "banco: VERFORM", logged when they differ
    const bool maquinaDeSuporte =
        arquivos.fileExists(paraStd(pastaBase() + u"\\LanzorCentral.exe"_s));
    for (cdsBanco.first(); !cdsBanco.eof(); cdsBanco.next()) {
        TLinhaBanco& banco = cdsBanco.atual();
        qryAux.close();
        qryAux.setSql(
            u"select VER, VERFORM from !mBanco.tabver where ATU = 1 and BAIXADA = 1 order by VER desc limit 1;"_s);
        qryAux.setMacroIdentificador(u"mBanco"_s, banco.DATABASE);
        qryAux.open();
        if (qryAux.recordCount() == 0) {
            exibeFalha(
                {u"Falha, não foram encontrados registros de versões anteriores no banco de dados "_s +
                 banco.DATABASE + u", portanto não será possível continuar a atualização."_s},
                true);
            return Desfecho::Encerrada;
        }
        const int versao = qryAux.field(u"VER"_s).toInt();
        const QString versaoForm = qryAux.field(u"VERFORM"_s).toString();
        versoesLidas << u"%1: %2"_s.arg(banco.DATABASE, versaoForm);
        if (gUltimaVersaoAntesAtualizacao == 0) {
            gUltimaVersaoAntesAtualizacao = versao;
            gVersaoFormAntesAtualizacao = versaoForm;
            m_.frmPrincAtualizacao.setTexto(u"lblVersaoAtual"_s, u"Versão atual: "_s + versaoForm);
        }
        if (versao != gUltimaVersaoAntesAtualizacao) {
            const bool explicada =
                retomada && versoesDaRetomada.contains(versao) &&
                gAndamento.registroVersao(banco.DATABASE) != TAndamentoAtualizacao::Estado::Nenhum;
            if (explicada) {
                logAtualizacao(
                    u"O banco de dados %1 já está na versão %2, gravada pela atualização interrompida; a versão anterior à atualização é %3."_s
                        .arg(banco.DATABASE, versaoForm, gVersaoFormAntesAtualizacao),
                    1);
            } else {
                logAtualizacao(u"Versões encontradas nos bancos de dados: "_s +
                                   versoesLidas.join(u", "_s) + u'.',
                               1);
                exibeFalha(
                    {u"Falha, foram encontradas versões de sistema diferentes nos bancos de dados e não será possível continuar a atualização."_s},
                    true);
                return Desfecho::Encerrada;
            }
        }
        for (
            const QString& limpeza :
            {u"delete from !mBanco.tabver where ATU = 0;"_s,
             u"delete from !mBanco.tabverarquivos where VER not in (select VER from !mBanco.tabver);"_s}) {
            qryAux.close();
            qryAux.setSql(limpeza);
            qryAux.setMacroIdentificador(u"mBanco"_s, banco.DATABASE);
            qryAux.execSql();
        }
        int handle = 0;
        QString segmento;
        try {
            qryAux.close();
            qryAux.setSql(u"select HANDLE, SEGMENTO_EMPRESA from !mBanco.tabdollar;"_s);
            qryAux.setMacroIdentificador(u"mBanco"_s, banco.DATABASE);
            qryAux.open();
            if (qryAux.recordCount() > 0) {
                handle = qryAux.field(u"HANDLE"_s).toInt();
                segmento = qryAux.field(u"SEGMENTO_EMPRESA"_s).toString();
            }
        } catch (const EErro&) {
            handle = 0;
            segmento.clear();
        }
        if (maquinaDeSuporte && handle > 0 && handle < 10000) {
            exibeFalha(
                {u"Falha, não é possível atualizar um banco de dados quando o Handle for menor que 10.000 nesse computador."_s},
                true);
            return Desfecho::Encerrada;
        }
        banco.HANDLE = handle;
        banco.SEGMENTO_EMPRESA = segmento;
    }
    qryAux.close();

    // F.
    atualizaInformacoes(QString::number(cdsBanco.recordCount()) + u" banco(s) encontrado(s)"_s);
    atualizaBarraProgresso(3);
    return Desfecho::Continua;
}
