// The version records of an update: the rows of tabver and tabverarquivos in
// every company database, and the version and default settings in
// Config.ini. The suite's programs read them to know which version they run
// against, and the next verification starts from the newest tabver row.
#include <optional>

#include "common/caminhos.h"
#include "common/dm_utils.h"
#include "common/erro.h"
#include "common/modulos.h"
#include "engine/dm_atualizador.h"

namespace {

struct TPadraoConfig {
    const char16_t* chave;
    const char16_t* valor;
};

// Settings of CONFIGURACAO that the suite's printing expects to find.
constexpr TPadraoConfig kPadroesConfiguracao[] = {
    {u"Arredondamento SAT", u"ABNT"}, {u"ImpressoraNFe", u""},
    {u"ImpressoraCupom", u""},        {u"ImpressoraNFSe", u""},
    {u"QtdeCopiasNFe", u"1"},         {u"QtdeCopiasCupom", u"1"},
    {u"QtdeCopiasNFSe", u"1"},        {u"SetWindowPos", u"Nao"},
    {u"ComoImprimirNFe", u"sempre"},  {u"ComoImprimirCupom", u"sempre"},
    {u"ComoImprimirNFSe", u"sempre"},
};

// Settings that no version of the suite reads any more.
constexpr const char16_t* kChavesRetiradas[][2] = {
    {u"CONEXAO", u"Conectar BD Externo"},
    {u"CONEXAO", u"IP Externo"},
    {u"DIV", u"PDV"},
    {u"DIV", u"ATU"},
    {u"CONFIGURACAO", u"Microterminal_Lanca_Operador"},
    {u"CONFIGURACAO", u"Caminho Danfe"},
    {u"CONFIGURACAO", u"Caminho XML"},
    {u"CONFIGURACAO", u"Caminho Backup Danfe"},
    {u"CONFIGURACAO", u"Caminho PDF"},
    {u"CONFIGURACAO", u"Caminho TX2 Temp"},
    {u"CONFIGURACAO", u"Caminho TX2 Backup"},
    {u"CONFIGURACAO", u"Caminho Cte"},
    {u"CONFIGURACAO", u"Caminho NFSe"},
    {u"CONFIGURACAO", u"Usa Manager"},
    {u"CONFIGURACAO", u"Utiliza_Imp_PDVTouch"},
    {u"CONFIGURACAO", u"Impressora Padrao Local"},
    {u"CONFIGURACAO", u"Porta da Gaveta"},
    {u"CONFIGURACAO", u"Modelo da Gaveta"},
    {u"VISUAL", u"Caminho skin"},
};

// Five-digit version numbers of older installations become seven digits;
// the new rows already have seven and are left alone.
constexpr const char16_t* kConversoes[] = {
    u"update !mBanco.tabver set VER = (VER * 100),VERFORM = concat(VERFORM,'.00') where "
    u"length(VER) = 5",
    u"alter table !mBanco.tabver auto_increment=1",
    u"update !mBanco.tabverarquivos set VER = (VER * 100) where length(VER) = 5",
    u"alter table !mBanco.tabverarquivos auto_increment=1",
};

// The rows of one version (vp1), written by a run that was cut.
constexpr const char16_t* kRemocoesDaVersao[] = {
    u"delete from !mBanco.tabver where VER = :vp1",
    u"delete from !mBanco.tabverarquivos where VER = :vp1",
};

using Estado = TAndamentoAtualizacao::Estado;

}  // namespace

// The scripts have already run on every company database, so one database
// that refuses its records does not keep the others on their old ones; the
// first refusal is raised after the last database.
void TdmAtualizador::atualizaTabVerNortavo() {
    cdsVer.ordenaPor([](const TLinhaVer& l) { return l.VER; });
    cdsVerArquivos.ordenaPor([](const TLinhaVerArquivo& l) { return l.VER; });
    configuraBarraProgresso(static_cast<int>(cdsBanco.recordCount()));
    std::optional<EErro> primeiraFalha;
    for (cdsBanco.first(); !cdsBanco.eof(); cdsBanco.next()) {
        const QString banco = cdsBanco.atual().DATABASE;
        atualizaBarraProgresso(static_cast<qint64>(cdsBanco.recNo()));
        // A database whose rows a cut run wrote entirely keeps them; one where
        // it began gets them afresh: the rows of these versions are deleted
        // first, so none is written twice.
        const Estado anterior = gAndamento.registroVersao(banco);
        if (anterior == Estado::Concluido) {
            logAtualizacao(
                u"As informações de versão do banco de dados %1 já foram gravadas (atualização interrompida)."_s
                    .arg(banco),
                1);
            continue;
        }
        setLabelSituacao(u"Atualizando informações de versão no banco de dados %1..."_s.arg(banco));
        logAtualizacao(
            u"atualizando informações de versão no banco de dados %1 na tabver"_s.arg(banco), 1);
        gAndamento.marcaRegistroVersao(banco, Estado::Iniciado);
        try {
            const auto executa = [&] {
                qryAux.setMacroIdentificador(u"mBanco"_s, banco);
                qryAux.execSql();
            };
            if (anterior == Estado::Iniciado) {
                for (const TLinhaVer& v : cdsVer.linhas()) {
                    for (const char16_t* sql : kRemocoesDaVersao) {
                        qryAux.close();
                        qryAux.setSql(QString::fromUtf16(sql));
                        qryAux.setParam(u"vp1"_s, v.VER);
                        executa();
                    }
                }
            }
            for (const TLinhaVer& v : cdsVer.linhas()) {
                qryAux.close();
                qryAux.setSql(
                    u"insert into !mBanco.tabver(VER,ATU,BAIXADA,RESUMO,VERFORM,DATAATU)"_s);
                qryAux.addSql(u"values(:vp1,1,1,:vp2,:vp3,current_date())"_s);
                qryAux.setParam(u"vp1"_s, v.VER);
                qryAux.setParam(u"vp2"_s, v.RESUMO);
                qryAux.setParam(u"vp3"_s, v.VERFORM);
                executa();
            }
            for (const TLinhaVerArquivo& a : cdsVerArquivos.linhas()) {
                qryAux.close();
                qryAux.setSql(
                    u"insert into !mBanco.tabverarquivos(VER,ARQUIVO,BAIXADO,DESTINO,EXECUTADO,TAMANHO)"_s);
                qryAux.addSql(u"values(:vp1,:vp2,'S',:vp3,'S',:vp4)"_s);
                qryAux.setParam(u"vp1"_s, a.VER);
                qryAux.setParam(u"vp2"_s, a.ARQUIVO);
                qryAux.setParam(u"vp3"_s, a.DESTINO);
                qryAux.setParam(u"vp4"_s, a.TAMANHO);
                executa();
            }
            for (const char16_t* sql : kConversoes) {
                qryAux.close();
                qryAux.setSql(QString::fromUtf16(sql));
                executa();
            }
        } catch (const EErro& e) {
            const QString texto =
                u"Falha ao gravar as informações de versão no banco de dados %1: %2"_s.arg(
                    banco, e.mensagem());
            logAtualizacao(texto, 1);
            if (!primeiraFalha) primeiraFalha.emplace(texto);
            continue;
        }
        gAndamento.marcaRegistroVersao(banco, Estado::Concluido);
    }
    qryAux.close();
    // Told to the record so that a continued run does not stop the services
    // and make a new backup only to fail here the same way a third time.
    if (primeiraFalha) {
        gAndamento.registraFalha(TAndamentoAtualizacao::Passo::RegistrosVersao,
                                 primeiraFalha->mensagem());
        throw *primeiraFalha;
    }
    gAndamento.limpaFalha(TAndamentoAtualizacao::Passo::RegistrosVersao);
}

void TdmAtualizador::setVersaoNortavoINI() {
    auto& utils = *m_.dmUtils;
    const QString config = caminhoConfigIni();
    cdsVer.ordenaPor([](const TLinhaVer& l) { return l.VER; });
    // The newest version applied stays the current row: the run compares the
    // installed modules with it.
    if (cdsVer.recordCount() > 0) {
        cdsVer.first();
        while (cdsVer.recNo() < cdsVer.recordCount()) cdsVer.next();
        utils.setToConfig(u"DIV"_s, u"VER"_s, u"V"_s + cdsVer.atual().VERFORM, config);
    }
    for (const auto& p : kPadroesConfiguracao) {
        const QString chave = QString::fromUtf16(p.chave);
        if (utils.getFromConfig(u"CONFIGURACAO"_s, chave, config).isEmpty()) {
            utils.setToConfig(u"CONFIGURACAO"_s, chave, QString::fromUtf16(p.valor), config);
        }
    }
    for (const auto& c : kChavesRetiradas) {
        utils.deleteFromConfig(QString::fromUtf16(c[0]), QString::fromUtf16(c[1]), config);
    }
    utils.delSectionFromConfig(u"VISUAL"_s, config);
    logAtualizacao(u"atualização da versão no Config.ini"_s, 1);
}
