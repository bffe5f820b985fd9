// A sound card's mixer controls without a sound card: an ALSA control
// plugin ("ctl" type mrwfake) that the window tests put in place of card 0
// through ALSA_CONFIG_PATH. Its switches are kept in a text file
// ("Line Playback Switch=1" per line), so the test sees what the station
// switched. Arguments: `state` the file, `controls` the switch names
// separated by commas, `fail` true to refuse every write.

#include <alsa/asoundlib.h>
#include <alsa/control_external.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Owns the snd_ctl_ext_t handed to ALSA, whose private_data points back here. The switch values
// live only in the state file, so each read sees what other handles or the test wrote.
struct FakeMixer
{
    snd_ctl_ext_t ext{};
    std::string state;
    std::vector<std::string> names;
    bool fail = false;

    // A line for a name not in `names` is also kept and written back on the next write. std::stol
    // throws on a value that is not a number.
    std::map<std::string, long> read() const
    {
        std::map<std::string, long> values;
        for (const std::string& n : names)
            values[n] = 1; // every switch on at first
        std::ifstream in(state);
        std::string line;
        while (std::getline(in, line))
            if (const size_t eq = line.find('='); eq != std::string::npos)
                values[line.substr(0, eq)] = std::stol(line.substr(eq + 1));
        return values;
    }
    void write(const std::map<std::string, long>& values) const
    {
        // Each write truncates the file and rewrites every known value.
        std::ofstream out(state, std::ios::trunc);
        for (const auto& [name, value] : values)
            out << name << '=' << value << '\n';
    }
};

FakeMixer* Of(snd_ctl_ext_t* ext)
{
    return static_cast<FakeMixer*>(ext->private_data);
}

// The close callback ALSA calls: frees the eventfd and the FakeMixer that create allocated.
void Close(snd_ctl_ext_t* ext)
{
    FakeMixer* m = Of(ext);
    ::close(ext->poll_fd);
    delete m;
}

int Count(snd_ctl_ext_t* ext)
{
    return int(Of(ext)->names.size());
}

int List(snd_ctl_ext_t* ext, unsigned int offset, snd_ctl_elem_id_t* id)
{
    snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
    // `offset` indexes `names`; names.at throws past the end.
    snd_ctl_elem_id_set_name(id, Of(ext)->names.at(offset).c_str());
    return 0;
}

snd_ctl_ext_key_t Find(snd_ctl_ext_t* ext, const snd_ctl_elem_id_t* id)
{
    const std::vector<std::string>& names = Of(ext)->names;
    const char* name = snd_ctl_elem_id_get_name(id);
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return i;
    // The key is the control's index in `names`; an unknown name gets ALSA's not-found key.
    return SND_CTL_EXT_KEY_NOT_FOUND;
}

// Every control is one read-write boolean, whatever its name.
int Attribute(snd_ctl_ext_t*, snd_ctl_ext_key_t, int* type, unsigned int* access, unsigned int* count)
{
    *type = SND_CTL_ELEM_TYPE_BOOLEAN;
    *access = SND_CTL_EXT_ACCESS_READWRITE;
    *count = 1;
    return 0;
}

int IntegerInfo(snd_ctl_ext_t*, snd_ctl_ext_key_t, long* min, long* max, long* step)
{
    *min = 0;
    *max = 1;
    *step = 1;
    return 0;
}

int Read(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* value)
{
    const FakeMixer* m = Of(ext);
    *value = m->read().at(m->names.at(key));
    return 0;
}

int Write(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* value)
{
    const FakeMixer* m = Of(ext);
    // With `fail` set, each write is refused with an I/O error and the file is left as it is.
    if (m->fail)
        return -EIO;
    std::map<std::string, long> values = m->read();
    long& v = values.at(m->names.at(key));
    const bool changed = v != *value;
    v = *value;
    m->write(values);
    // ALSA expects 1 for a changed value and 0 for none. Example: the file holds "Line Playback
    // Switch=1", and writing 0 rewrites it as =0 and returns 1.
    return changed ? 1 : 0;
}

int ReadEvent(snd_ctl_ext_t*, snd_ctl_elem_id_t*, unsigned int*)
{
    // No change events are ever queued.
    return -EAGAIN;
}

// Built once; callbacks not set stay null.
const snd_ctl_ext_callback_t Callbacks = [] {
    snd_ctl_ext_callback_t c{};
    c.close = Close;
    c.elem_count = Count;
    c.elem_list = List;
    c.find_elem = Find;
    c.get_attribute = Attribute;
    c.get_integer_info = IntegerInfo;
    c.read_integer = Read;
    c.write_integer = Write;
    c.read_event = ReadEvent;
    return c;
}();

} // namespace

extern "C" {

// The plugin's entry point, which reads the `state`, `controls` and `fail` keys from the
// configuration. Unknown keys are ignored.
SND_CTL_PLUGIN_DEFINE_FUNC(mrwfake)
{
    (void)root;
    auto* m = new FakeMixer;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf)
    {
        snd_config_t* n = snd_config_iterator_entry(i);
        const char* key = nullptr;
        if (snd_config_get_id(n, &key) < 0)
            continue;
        const char* text = nullptr;
        if (std::strcmp(key, "state") == 0 && snd_config_get_string(n, &text) >= 0)
            m->state = text;
        else if (std::strcmp(key, "controls") == 0 && snd_config_get_string(n, &text) >= 0) {
            std::stringstream list(text);
            std::string name;
            // "A,,B" gives two names; empty pieces are skipped.
            while (std::getline(list, name, ','))
                if (!name.empty())
                    m->names.push_back(name);
        } else if (std::strcmp(key, "fail") == 0)
            m->fail = snd_config_get_bool(n) > 0;
    }
    snd_ctl_ext_t& ext = m->ext;
    ext.version = SND_CTL_EXT_VERSION;
    ext.card_idx = 0;
    std::snprintf(ext.id, sizeof ext.id, "MrwFake");
    std::snprintf(ext.driver, sizeof ext.driver, "mrwfake");
    std::snprintf(ext.name, sizeof ext.name, "Merrowin test mixer");
    std::snprintf(ext.longname, sizeof ext.longname, "Merrowin test mixer");
    std::snprintf(ext.mixername, sizeof ext.mixername, "Merrowin test mixer");
    // The eventfd is never signalled; it only gives ALSA a descriptor to poll.
    ext.poll_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ext.callback = &Callbacks;
    ext.private_data = m;
    const int err = snd_ctl_ext_create(&ext, name, mode);
    // Without a created handle the close callback never runs, so the descriptor and the mixer are
    // freed here.
    if (err < 0) {
        ::close(ext.poll_fd);
        delete m;
        return err;
    }
    *handlep = ext.handle;
    return 0;
}

// Exports the entry point under the name ALSA looks up for type mrwfake.
SND_CTL_PLUGIN_SYMBOL(mrwfake)

} // extern "C"
