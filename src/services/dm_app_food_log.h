#pragma once

#include <QString>
#include <mutex>

class TModulos;

// The integration log writer: one file a day for the food-delivery (0) and
// the Wi-Fi marketing (1) integrations. Every error is swallowed.
class TdmAppFoodLog {
public:
    explicit TdmAppFoodLog(TModulos& modulos) : m_(modulos) {}

    void logAppFood(int AAppFood, const QString& AIdPedido, const QString& ADescricao);

private:
    TModulos& m_;
    std::mutex fLog;
};
