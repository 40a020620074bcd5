#include "cmdtool/msg.h"

namespace zv::cmdtool {

std::vector<std::string> general_help(std::string_view version) {
    return {
        "zorvik Kommandozeilensteuerung, Version 1.1 " + std::string(version),
        "  Steuert zorvik PCs im Netz oder lokal.",
        "Syntax:",
        "  ZVCMD PWENC <Kennwort>",
        "    Macht das zorvik Kennwort zur Benutzung in Scripten unkenntlich.",
        "    Fuer den PW: Parameter muss das verschluesselte Kennwort benutzt werden.",
        "  ZVCMD [ REBOOT|SHUTDOWN ] [ \\\\IP-ADRESSE | @HOSTLIST.TXT ] PW:PASSWORT",
        "    Startet die angegebenen Rechner neu oder faehrt diese herunter.",
        "  ZVCMD [ ZVON|ZVOFF ] [ /NOREBOOT ] [ \\\\IP-ADRESSE | @HOSTLIST.TXT ] PW:PASSWORT",
        "    Aktiviert oder deaktiviert den zorvik und startet den Rechner neu.",
        "  ZVCMD SETUSB L:[0-3] [ \\\\IP-ADRESSE | @HOSTLIST.TXT ] PW:PASSWORT",
        "    Setzt den USB-Schutzlevel auf 0, 1, 2 oder 3.",
        "Anmerkung:",
        "  Es koennen mehrere IP-Adressen und Hostlisten angegeben werden.",
        "  Ohne Zielangabe werden die Befehle auf dem lokalen Rechner ausgefuehrt.",
        "  In einer Host-Datei wird pro Zeile die IP-Adresse eines Rechners angegeben.",
        "Beispiele:",
        "  ZVCMD PWENC kilp",
        "  ZVCMD REBOOT \\\\192.168.0.10 PW:Lq3VbYtr0Hw=",
        "  ZVCMD REBOOT @raum107.txt PW:Lq3VbYtr0Hw=",
        "  ZVCMD ZVON PW:Lq3VbYtr0Hw=",
        "  ZVCMD SETUSB L:2 \\\\192.168.0.10 \\\\192.168.0.11 PW:Lq3VbYtr0Hw=",
    };
}

std::vector<std::string> command_help(std::string_view first) {
    if (first == "REBOOT" || first == "RB") {
        return {"ZVCMD REBOOT --> Startet einen Rechner neu.",
                "",
                "Die Syntax dieses Befehl lautet:",
                "ZVCMD REBOOT [\\\\COMPUTERNAME o. IP [PW:KENNWORT]]",
                "",
                "Beispiel:",
                "ZVCMD REBOOT \\\\192.168.0.1 PW:tovrek"};
    }
    if (first == "SHUTDOWN" || first == "SH") {
        return {"ZVCMD SHUTDOWN --> Faehrt einen PC herunter.",
                "",
                "Die Syntax dieses Befehl lautet:",
                "ZVCMD SHUTDOWN [\\\\COMPUTERNAME o. IP [PW:KENNWORT]]",
                "",
                "Beispiel:",
                "ZVCMD SHUTDOWN \\\\192.168.0.1 PW:tovrek"};
    }
    if (first == "ZVON") {
        return {"ZVCMD ZVON --> Schaltet den zorvik ein.",
                "Die Syntax dieses Befehl lautet:",
                "ZVCMD ZVON [ /NOREBOOT ] [\\\\COMPUTERNAME o. IP [PW:KENNWORT]]",
                "",
                "Beispiel:",
                "ZVCMD ZVON \\\\192.168.0.1 PW:tovrek"};
    }
    if (first == "ZVOFF") {
        return {"ZVCMD ZVOFF --> Schaltet den zorvik aus.",
                "",
                "Die Syntax dieses Befehl lautet:",
                "ZVCMD ZVOFF [ /NOREBOOT ] [\\\\COMPUTERNAME o. IP [PW:KENNWORT]]",
                "",
                "Beispiel:",
                "ZVCMD ZVOFF \\\\192.168.0.1 PW:KILP"};
    }
    if (first == "SETUSB") {
        return {"ZVCMD SETUSB --> Stellte den USB-Schutzlevel ein.",
                "",
                "Die Syntax dieses Befehl lautet:",
                "ZVCMD SETUSB [\\\\COMPUTERNAME o. IP [L:LEVEL[0-3]] [PW:KENNWORT]]",
                "",
                "Beispiel:",
                "ZVCMD SETUSB \\\\192.168.0.1 L:1 PW:KILP"};
    }
    if (first == "PWENC") {
        return {"ZVCMD PWENC --> Erstellt ein verschluesseltes Kennwort.",
                "",
                "Die Syntax dieses Befehl lautet:",
                "ZVCMD PWENC KENNWORT",
                "",
                "Beispiel:",
                "ZVCMD PWENC KILP",
                "",
                "Hinweis:",
                "Die Verschluesselung kann mit dem Parameter NOCRYPT",
                "deaktiviert werden.",
                "Allerdings sollte dieser Parameter nicht",
                "in Scripten oder Batchdateien verwendet werden."};
    }
    if (first == "NOCRYPT") {
        return {"ZVCMD NOCRYPT --> Schaltet die Kennwortverschluesselung aus.", "",
                "Dieser Paramter kann an jeden Befehl angehaengt werden.",
                "Beispiel:", "ZVCMD REBOOT \\\\192.168.0.1 L:1 PW:KILP NOCRYPT"};
    }
    return {};
}

std::string done_line(std::string_view word) {
    return "Befehl [" + std::string(word) + "] ausgefuehrt";
}

std::string done_line_for(std::string_view word, std::string_view host) {
    return "Befehl [" + std::string(word) + "] fuer " + std::string(host) + " ausgefuehrt";
}

}  // namespace zv::cmdtool
