#include "common/dm.h"

#include "common/caminhos.h"
#include "common/dm_utils.h"
#include "common/modulos.h"

TDM::TDM(TModulos& modulos)
    : FDConnection(modulos.configuracao,
                   u"DM.FDConnection.%1"_s.arg(reinterpret_cast<quintptr>(this))),
      qryAux(FDConnection),
      m_(modulos) {
    FDConnection.Params[u"DriverID"_s] = u"MySQL"_s;
    FDConnection.Params[u"Server"_s] = QString();
    FDConnection.Params[u"User_Name"_s] = u"nortavo"_s;
    FDConnection.Params[u"Password"_s] = m_.configuracao.senhaAplicacao();
}

QString TDM::renomeiaUsuarioLog(const QString& ANomeUsu) const {
    if (!gIpConexao.isEmpty() && !gNomeDispositivo.isEmpty()) {
        return ANomeUsu + u" ("_s + gIpConexao + u" - "_s + gNomeDispositivo + u')';
    }
    if (!gIpConexao.isEmpty()) return ANomeUsu + u" ("_s + gIpConexao + u')';
    if (!gNomeDispositivo.isEmpty()) return ANomeUsu + u" ("_s + gNomeDispositivo + u')';
    return ANomeUsu;
}

void TDM::logDeUsuario(const QString& AFormulario, int ANumOper, const QString& AOperacao,
                       const QString& AAcao, const QString& ADescricao,
                       const QString& AObservacao) {
    qryAux.close();
    qryAux.setSql(u"select USUARIO from tabsenha where CODIGO = :vp1"_s);
    qryAux.setParam(u"vp1"_s, gCodUsuario);
    qryAux.open();
    if (gCodUsuario > 0) {
        if (qryAux.recordCount() == 0) {
            m_.dmUtils->exibeMsg(u"Usuário não encontrado para Registro no Log."_s, u"Atenção"_s,
                                 false, true);
            return;
        }
        if (qryAux.recordCount() > 1) {
            m_.dmUtils->exibeMsg(u"Há mais de um Usuário com o mesmo nome no sistema!"_s,
                                 u"Atenção"_s, false, true);
            return;
        }
    }
    const QString nome = renomeiaUsuarioLog(qryAux.field(u"USUARIO"_s).toString());
    qryAux.close();
    qryAux.setSql(
        u"insert into tablog(CODUSUARIO,NOMEUSUARIO,DATALOG,HORALOG,FORMULARIO,NUMOPER,OPERACAO,ACAO,DESCRICAO_OPERACAO,OBSERVACAO)"_s);
    qryAux.addSql(
        u"values (:vp1,:vp2,current_date(),current_time(),:vp3,:vp4,:vp5,:vp6,:vp7,:vp8)"_s);
    qryAux.setParam(u"vp1"_s, gCodUsuario);
    qryAux.setParam(u"vp2"_s, nome);
    qryAux.setParam(u"vp3"_s, AFormulario);
    qryAux.setParam(u"vp4"_s, ANumOper);
    qryAux.setParam(u"vp5"_s, AOperacao.left(30));
    qryAux.setParam(u"vp6"_s, AAcao);
    qryAux.setParam(u"vp7"_s, ADescricao);
    qryAux.setParam(u"vp8"_s, AObservacao);
    qryAux.execSql();
    qryAux.close();
}
