#pragma once

#include <QCoreApplication>

#include "common/janela.h"

// The benchmarks run without a window: the reports go nowhere, and pending
// events are still processed so the network and timers work.
class JanelaNula final : public IJanela {
public:
    void setTexto(const QString&, const QString&) override {}
    QString texto(const QString&) const override { return {}; }
    void setVisivel(const QString&, bool) override {}
    void setHabilitado(const QString&, bool) override {}
    void mostraPagina(const QString&, const QString&) override {}
    void setTitulo(const QString&) override {}
    void configuraBarra(const QString&, qint64, qint64, qint64) override {}
    void setPosicaoBarra(const QString&, qint64) override {}
    void setImagem(const QString&, int) override {}
    void processaMensagens() override { QCoreApplication::processEvents(); }
    Resposta mensagem(const QString&, const QString&, TipoMensagem) override {
        return Resposta::Ok;
    }
    void setCursorAmpulheta(bool) override {}
    void setDesabilitarAcoes(bool) override {}
    bool desabilitarAcoes() const override { return false; }
    void finalizaAplicacao() override {}
    int mostraJanelaConexoes(TdmAtualizador&) override { return mrOk; }
};
