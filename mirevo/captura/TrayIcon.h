// The monitor's icon in the notification area: a list of icons it cycles
// through, a hint, a popup menu opened by either mouse button, and balloon
// messages. The window talks to the interface only, so tests put a fake in
// its place (a headless run has no notification area at all).
#pragma once

#include <QIcon>
#include <QObject>

#include <memory>
#include <string>
#include <vector>

class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace tray {

enum class TBalloonHintIcon { bitNone, bitInfo, bitWarning, bitError };

class ITrayIcon {
public:
    virtual ~ITrayIcon() = default;

    // The icons cycled through (one icon stands still).
    virtual void SetIconList(const std::vector<QIcon>& icons) = 0;
    virtual void SetHint(const std::string& hint) = 0;
    virtual std::string Hint() const = 0;
    // The menu the icon opens; owned by the caller.
    virtual void SetPopupMenu(QMenu* menu) = 0;
    virtual void ShowBalloonHint(const std::string& title, const std::string& text,
                                 TBalloonHintIcon icon, int seconds) = 0;
    virtual void HideBalloonHint() = 0;
    // Whether balloons can be shown at all on this desktop.
    virtual bool SupportsMessages() const = 0;
};

// Milliseconds between two icons of a cycling list.
inline constexpr int kCycleIntervalMs = 400;

// The real icon, over QSystemTrayIcon.
class TQtTrayIcon final : public ITrayIcon {
public:
    TQtTrayIcon();
    ~TQtTrayIcon() override;

    void SetIconList(const std::vector<QIcon>& icons) override;
    void SetHint(const std::string& hint) override;
    std::string Hint() const override { return hint_; }
    void SetPopupMenu(QMenu* menu) override;
    void ShowBalloonHint(const std::string& title, const std::string& text, TBalloonHintIcon icon,
                         int seconds) override;
    void HideBalloonHint() override;
    bool SupportsMessages() const override;

private:
    void NextIcon();

    std::unique_ptr<QSystemTrayIcon> icon_;
    std::unique_ptr<QTimer> cycle_;
    std::vector<QIcon> icons_;
    std::size_t current_ = 0;
    std::string hint_;
    QMenu* menu_ = nullptr;
};

// The monitor's two icon lists, drawn here: twelve frames of a beating heart
// with a sweeping trace while monitoring, one grey heart while disabled.
std::vector<QIcon> IconosMonitoreo();
std::vector<QIcon> IconosDeshabilitado();

}  // namespace tray
