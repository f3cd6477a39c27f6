#pragma once
// The window's captions as the language table gives them.

#include <QString>
#include <array>

#include "base/setting_boxes.h"

namespace velmora {

// Window, menu and control captions as the language table gives them.
struct WindowCaptions {
    QString title, file, exit, device, help, helpItem, about;
    // The controls' own captions, the added menu items and names read out by screen readers.
    std::array<QString, kSettingBoxCount> settingLabels;
    QString settingGroup, sendLabel, apply, restoreLabel, defaults;
    QString linkGroup, statusLabel, upgrade, firmwareList, progress;
    QString connectionGroup, escLamp, busyLamp;
    QString menuBar, adaptorItem, saveSettings, loadSettings, language;
    QString openDatabase;
    // With several ESCs: their menu and its items, and the list's name and description.
    QString escsMenu, applyToOthers, upgradeAll, copySettingsFrom, escList, escListDescription;
};

// A caption as a screen reader (or a sentence) says it: without its mnemonic marker, "&Apply" and
// "应用(&A)" read "Apply" and "应用".
QString PlainCaption(const QString& caption);

}  // namespace velmora
