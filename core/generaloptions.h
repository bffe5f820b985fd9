#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class Log;
class StationPaths;
struct AudioDevice;
struct Constants;

// The general options dialog without its widgets: one row per option in
// display order (label, box text, unit), the check made when a box is left,
// "Apply" in its own order with its conversions, the output device of the
// second player and the settings-file backup.
class GeneralOptions
{
public:
    struct Row
    {
        const char* label;
        const char* unit;
        const char* key;
    };
    static const QList<Row>& rows();
    static int rowOf(const char* key);
    // What the password box shows while the stored password stays.
    static const QString PasswordUnchanged;

    GeneralOptions(Constants& constants, const StationPaths& paths, Log& log);

    // Opening: the backup step, every box from the running values, the
    // device list ("Can't do this" when it cannot be listed).
    void Form_Load(const QList<AudioDevice>& devices, bool devicesListed);
    // Closing: the backup step again.
    void Form_Unload();

    QString text(int row) const { return m_text.value(row); }
    void tbxEdit_Change(int row, const QString& text);
    void tbxEdit_LostFocus(int row);
    bool applyEnabled() const { return m_applyEnabled; }

    // The device list again (listed afresh while the dialog is open): the
    // device the operator chose stays chosen when it is still there.
    void listDevices(const QList<AudioDevice>& devices, bool devicesListed);
    QStringList deviceLines() const { return m_deviceLines; }
    bool devicesEnabled() const { return m_devicesEnabled; }
    int device() const { return m_device; }
    void comDevOut_Click(int index);

    // Applies and writes every row, then the device; `restartSecondPlayer`
    // runs when the device changed.
    void cmdApply_Click(const std::function<void()>& restartSecondPlayer = {});
    void cmdOK_Click(const std::function<void()>& restartSecondPlayer = {});

    // A new password (or none) typed in place of one that is set: the
    // current one must be given first.
    bool needsCurrentPassword() const;
    // True when `typed` is the current password (without regard to case);
    // else the password box shows the stored password again, unchanged.
    bool confirmCurrentPassword(const QString& typed);

    void backupStep();

private:
    QString shown(int row) const;

    Constants& m_c;
    const StationPaths& m_paths;
    Log& m_log;
    QStringList m_text;
    bool m_applyEnabled = false;
    QStringList m_deviceLines;
    QStringList m_deviceIds;
    bool m_devicesEnabled = false;
    int m_device = -1;
    int m_loadedDevice = -1;
};
