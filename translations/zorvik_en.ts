<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="de">
  <context>
    <name>zorvik</name>
    <message>
      <source>Über zorvik 4.0</source>
      <translation>About zorvik 4.0</translation>
    </message>
    <message>
      <source>zorvik Statusanzeige</source>
      <translation>zorvik status display</translation>
    </message>
    <message>
      <source>Version:</source>
      <translation>Version:</translation>
    </message>
    <message>
      <source>Treiber:</source>
      <translation>Driver:</translation>
    </message>
    <message>
      <source>S&amp;chließen</source>
      <translation>&amp;Close</translation>
    </message>
    <message>
      <source>Über...</source>
      <translation>About...</translation>
    </message>
    <message>
      <source>zorvik Install Manger</source>
      <translation>zorvik Install Manager</translation>
    </message>
    <message>
      <source>Version 4.0</source>
      <translation>Version 4.0</translation>
    </message>
    <message>
      <source>Authentifizieren</source>
      <translation>Authenticate</translation>
    </message>
    <message>
      <source>Kennwort</source>
      <translation>Password</translation>
    </message>
    <message>
      <source>Ok</source>
      <translation>Ok</translation>
    </message>
    <message>
      <source>Abbrechen</source>
      <translation>Cancel</translation>
    </message>
    <message>
      <source>Automatische Anmeldung konfigurieren</source>
      <translation>Configure automatic logon</translation>
    </message>
    <message>
      <source>Bestehende Anmeldedaten einer automatischen Anmeldung werden durch den &lt;B&gt;Zeitplaner überschrieben&lt;/B&gt;.&lt;BR&gt;Um eine korrekte Einstellung für den Unterricht zu gewährleisten, können Sie hier eine automatische Anmeldung für den Zeitraum, in dem zorvik &lt;B&gt;aktiviert&lt;/B&gt; ist, konfigurieren.</source>
      <translation>Existing credentials of an automatic logon are &lt;B&gt;overwritten by the scheduler&lt;/B&gt;.&lt;BR&gt;To make sure the settings are right for lessons, you can configure an automatic logon here for the period in which zorvik is &lt;B&gt;enabled&lt;/B&gt;.</translation>
    </message>
    <message>
      <source>Automatische Anmeldung aktivieren.</source>
      <translation>Enable automatic logon.</translation>
    </message>
    <message>
      <source>Anmeldedaten</source>
      <translation>Credentials</translation>
    </message>
    <message>
      <source>Benutzername</source>
      <translation>User name</translation>
    </message>
    <message>
      <source>Domain</source>
      <translation>Domain</translation>
    </message>
    <message>
      <source>Optionen für Windows 2000/XP</source>
      <translation>Options for Windows 2000/XP</translation>
    </message>
    <message>
      <source>Anmeldung</source>
      <translation>Logon</translation>
    </message>
    <message>
      <source>Optionen</source>
      <translation>Options</translation>
    </message>
    <message>
      <source>OK</source>
      <translation>OK</translation>
    </message>
    <message>
      <source>Übernehmen</source>
      <translation>Apply</translation>
    </message>
    <message>
      <source>Änderungen übernehmen</source>
      <translation>Commit changes</translation>
    </message>
    <message>
      <source>zorvik Status:</source>
      <translation>zorvik status:</translation>
    </message>
    <message>
      <source>Soll der zorvik Schutz nach dem nächsten </source>
      <translation>Enable zorvik protection again after the next </translation>
    </message>
    <message>
      <source>Neustart wieder aktiviert werden?</source>
      <translation>restart?</translation>
    </message>
    <message>
      <source>Ja</source>
      <translation>Yes</translation>
    </message>
    <message>
      <source>Nein</source>
      <translation>No</translation>
    </message>
    <message>
      <source>Änderungen werden übernommen. </source>
      <translation>Changes are being committed. </translation>
    </message>
    <message>
      <source>Bitte warten Sie bis der Vorgang abgeschlossen wurde. </source>
      <translation>Please wait until the operation has finished. </translation>
    </message>
    <message>
      <source>Ein Abbruch oder Ausschalten führt zum Datenverlust!</source>
      <translation>Cancelling or switching off leads to data loss!</translation>
    </message>
    <message>
      <source>Status</source>
      <translation>Status</translation>
    </message>
    <message>
      <source>Speichern</source>
      <translation>Save</translation>
    </message>
    <message>
      <source>Kennwort verwalten</source>
      <translation>Manage password</translation>
    </message>
    <message>
      <source>Altes Kennwort</source>
      <translation>Old password</translation>
    </message>
    <message>
      <source>Neues Kennwort</source>
      <translation>New password</translation>
    </message>
    <message>
      <source>Kennwort bestätigen</source>
      <translation>Confirm password</translation>
    </message>
    <message>
      <source>Deaktivieren</source>
      <translation>Disable</translation>
    </message>
    <message>
      <source>Dauerhaft deaktivieren</source>
      <translation>Disable permanently</translation>
    </message>
    <message>
      <source>Neustartcounter</source>
      <translation>Restart counter</translation>
    </message>
    <message>
      <source>Supervisor for the day</source>
      <translation>Supervisor for the day</translation>
    </message>
    <message>
      <source>Benutzerdefinierte Zeit</source>
      <translation>Custom time</translation>
    </message>
    <message>
      <source>Anzahl der ungesicherten </source>
      <translation>Number of unprotected </translation>
    </message>
    <message>
      <source>Neustarts</source>
      <translation>restarts</translation>
    </message>
    <message>
      <source>Ausführen</source>
      <translation>Run</translation>
    </message>
    <message>
      <source>Der Schutz wird bis zur nächsten </source>
      <translation>Protection is switched off until the next </translation>
    </message>
    <message>
      <source>manuellen Aktivierung ausgeschaltet.</source>
      <translation>manual activation.</translation>
    </message>
    <message>
      <source>Schutz wird bis zum nächsten </source>
      <translation>Protection is switched off until the next </translation>
    </message>
    <message>
      <source>manuellen Aktivieren ausgeschaltet!</source>
      <translation>manual activation!</translation>
    </message>
    <message>
      <source>Option:</source>
      <translation>Option:</translation>
    </message>
    <message>
      <source>Schutz wird für den heutigen</source>
      <translation>Protection is disabled for</translation>
    </message>
    <message>
      <source>Tag (bis 24 Uhr) deaktiviert.</source>
      <translation>today (until midnight).</translation>
    </message>
    <message>
      <source>Deaktiviert bis:</source>
      <translation>Disabled until:</translation>
    </message>
    <message>
      <source>Schutz wird nach dem Neustart dauerhaft deaktiviert</source>
      <translation>Protection will be disabled permanently after the restart</translation>
    </message>
    <message>
      <source>Schutz wird nach dem Neustart für %1 Neustart(s) deaktiviert</source>
      <translation>Protection will be disabled after the restart for %1 restart(s)</translation>
    </message>
    <message>
      <source>Schutz wird nach dem Neustart für einen Tag deaktiviert</source>
      <translation>Protection will be disabled for one day after the restart</translation>
    </message>
    <message>
      <source>Der Schutz konnte nicht deaktiviert werden. Der bisherige Zustand bleibt bestehen.</source>
      <translation>Protection could not be disabled. The previous state remains.</translation>
    </message>
    <message>
      <source>Der Schutz wird erst nach dem nächsten Neustart deaktiviert. Soll der Rechner jetzt neu gestartet werden?</source>
      <translation>Protection will only be disabled after the next restart. Restart the computer now?</translation>
    </message>
    <message>
      <source>Fehler</source>
      <translation>Error</translation>
    </message>
    <message>
      <source>Datei unattended.ini nicht gefunden...
Diese Datei muß im selben Verzeichnis wie die deploy.exe liegen!</source>
      <translation>File unattended.ini not found...
This file must be in the same folder as deploy.exe!</translation>
    </message>
    <message>
      <source>Der Angemeldete Benutzer verfügt über unzureichende Rechte.
Bitte melden Sie sich als Administrator an!</source>
      <translation>The logged-on user does not have sufficient rights.
Please log on as administrator!</translation>
    </message>
    <message>
      <source>Unautorisierter Zugriff. Import konnte nicht durchgeführt werden.
Überprüfen Sie die Kennwörter!</source>
      <translation>Unauthorised access. The import could not be carried out.
Check the passwords!</translation>
    </message>
    <message>
      <source>Der Schutz ist aktiv. Bitte deaktivieren Sie den zorvik!</source>
      <translation>Protection is active. Please disable zorvik!</translation>
    </message>
    <message>
      <source>Der Computer konnte nicht neu gestartet werden.
Die Einstellungen werden beim nächsten Start wirksam.</source>
      <translation>The computer could not be restarted.
The settings take effect at the next start.</translation>
    </message>
    <message>
      <source>Deploystatus</source>
      <translation>Deploy status</translation>
    </message>
    <message>
      <source>Site-Schlüssel ungültig, nicht übernommen</source>
      <translation>Site key invalid, not applied</translation>
    </message>
    <message>
      <source>Der Site-Schlüssel der Datei ist ungültig.</source>
      <translation>The file's site key is invalid.</translation>
    </message>
    <message>
      <source>Site-Schlüssel nicht gespeichert: </source>
      <translation>Site key not stored: </translation>
    </message>
    <message>
      <source>Der Site-Schlüssel konnte nicht gespeichert werden.</source>
      <translation>The site key could not be stored.</translation>
    </message>
    <message>
      <source>Site-Schlüssel: </source>
      <translation>Site key: </translation>
    </message>
    <message>
      <source>Gruppenname</source>
      <translation>Group name</translation>
    </message>
    <message>
      <source>Alter Gruppenname:</source>
      <translation>Old group name:</translation>
    </message>
    <message>
      <source>Neuer Gruppenname:</source>
      <translation>New group name:</translation>
    </message>
    <message>
      <source>Infos</source>
      <translation>Info</translation>
    </message>
    <message>
      <source>zorvik ZvKonsole</source>
      <translation>zorvik Console</translation>
    </message>
    <message>
      <source>Speichern unter</source>
      <translation>Save as</translation>
    </message>
    <message>
      <source>Konfigurationsdateien (*.ini)</source>
      <translation>Configuration files (*.ini)</translation>
    </message>
    <message>
      <source>Information</source>
      <translation>Information</translation>
    </message>
    <message>
      <source>Geben Sie einen Dateinamen an!</source>
      <translation>Enter a file name!</translation>
    </message>
    <message>
      <source>Öffnen</source>
      <translation>Open</translation>
    </message>
    <message>
      <source>Daten wurden importiert. Sie können nun diese Einstellung verändern
und als Vorlage speichern!</source>
      <translation>Data has been imported. You can now change these settings
and save them as a template!</translation>
    </message>
    <message>
      <source>Schutz nicht definiert.</source>
      <translation>Protection not defined.</translation>
    </message>
    <message>
      <source>Schutz ist auf dem Zielrechner nach dem Import AKTIV!</source>
      <translation>Protection is ACTIVE on the target computer after the import!</translation>
    </message>
    <message>
      <source>Schutz ist auf dem Zielrechner nach dem Import INAKTIV!</source>
      <translation>Protection is INACTIVE on the target computer after the import!</translation>
    </message>
    <message>
      <source>&amp;Datei</source>
      <translation>&amp;File</translation>
    </message>
    <message>
      <source>Ö&amp;ffnen</source>
      <translation>&amp;Open</translation>
    </message>
    <message>
      <source>&amp;Importieren</source>
      <translation>&amp;Import</translation>
    </message>
    <message>
      <source>&amp;Speichern</source>
      <translation>&amp;Save</translation>
    </message>
    <message>
      <source>S&amp;peichern unter...</source>
      <translation>Save &amp;as...</translation>
    </message>
    <message>
      <source>&amp;Beenden</source>
      <translation>E&amp;xit</translation>
    </message>
    <message>
      <source>&amp;Info</source>
      <translation>&amp;Info</translation>
    </message>
    <message>
      <source>Ü&amp;ber...</source>
      <translation>&amp;About...</translation>
    </message>
    <message>
      <source>Viel Erfolg!</source>
      <translation>Good luck!</translation>
    </message>
    <message>
      <source>Aktivieren</source>
      <translation>Enable</translation>
    </message>
    <message>
      <source>Kennwörter verschlüsseln.</source>
      <translation>Encrypt passwords.</translation>
    </message>
    <message>
      <source>Aktuelles Kennwort</source>
      <translation>Current password</translation>
    </message>
    <message>
      <source>Automatischer Neustart</source>
      <translation>Automatic restart</translation>
    </message>
    <message>
      <source>Ergebnisfenster anzeigen</source>
      <translation>Show result window</translation>
    </message>
    <message>
      <source>Job</source>
      <translation>Job</translation>
    </message>
    <message>
      <source>Zeitplan</source>
      <translation>Schedule</translation>
    </message>
    <message>
      <source>Anmeldedetails</source>
      <translation>Logon details</translation>
    </message>
    <message>
      <source>&lt;b&gt;INFORMATION:&lt;/b&gt;&lt;br&gt;Benutzernamen bitte auf folgende Weise eingeben:&lt;br&gt;&lt;b&gt;Rechnername o. Domainnamen/Benutzernamen&lt;/b&gt;&lt;br&gt;Beispiel: PC01/Administrator oder DOM/Administrator</source>
      <translation>&lt;b&gt;INFORMATION:&lt;/b&gt;&lt;br&gt;Please enter user names like this:&lt;br&gt;&lt;b&gt;Computer name or domain name/user name&lt;/b&gt;&lt;br&gt;Example: PC01/Administrator or DOM/Administrator</translation>
    </message>
    <message>
      <source>Aktueller Benutzer</source>
      <translation>Current user</translation>
    </message>
    <message>
      <source>Benutzer:</source>
      <translation>User:</translation>
    </message>
    <message>
      <source>Kennwort:</source>
      <translation>Password:</translation>
    </message>
    <message>
      <source>Anwendungsdetails</source>
      <translation>Application details</translation>
    </message>
    <message>
      <source>Ausführbare Datei suchen...</source>
      <translation>Find executable...</translation>
    </message>
    <message>
      <source>Ausführen:</source>
      <translation>Run:</translation>
    </message>
    <message>
      <source>Parameter:</source>
      <translation>Parameters:</translation>
    </message>
    <message>
      <source>Aktiviert (Job wird zur angebenen Zeit ausgeführt)</source>
      <translation>Enabled (job runs at the given time)</translation>
    </message>
    <message>
      <source>Jobname:</source>
      <translation>Job name:</translation>
    </message>
    <message>
      <source>täglich</source>
      <translation>daily</translation>
    </message>
    <message>
      <source>wöchentlich</source>
      <translation>weekly</translation>
    </message>
    <message>
      <source>monatlich</source>
      <translation>monthly</translation>
    </message>
    <message>
      <source>Nach Jobende</source>
      <translation>After the job</translation>
    </message>
    <message>
      <source>Computer ausschalten.</source>
      <translation>Shut down computer.</translation>
    </message>
    <message>
      <source>Computer neustarten.</source>
      <translation>Restart computer.</translation>
    </message>
    <message>
      <source>Job täglich ausführen</source>
      <translation>Run job daily</translation>
    </message>
    <message>
      <source>Jeden</source>
      <translation>Every</translation>
    </message>
    <message>
      <source>ten Tag</source>
      <translation>th day</translation>
    </message>
    <message>
      <source>Job wöchentlich ausführen</source>
      <translation>Run job weekly</translation>
    </message>
    <message>
      <source>Job monatlich ausführen</source>
      <translation>Run job monthly</translation>
    </message>
    <message>
      <source>Am</source>
      <translation>On the</translation>
    </message>
    <message>
      <source>ten Tag des Monats.</source>
      <translation>th day of the month.</translation>
    </message>
    <message>
      <source>des Monats</source>
      <translation>of the month</translation>
    </message>
    <message>
      <source>Tastatur und Maus sperren, während der Job läuft.</source>
      <translation>Lock keyboard and mouse while the job runs.</translation>
    </message>
    <message>
      <source>Job ausführen:</source>
      <translation>Run job:</translation>
    </message>
    <message>
      <source>Startzeit:</source>
      <translation>Start time:</translation>
    </message>
    <message>
      <source>Dauer:</source>
      <translation>Duration:</translation>
    </message>
    <message>
      <source>Neuer Job</source>
      <translation>New job</translation>
    </message>
    <message>
      <source> (Aktiv)</source>
      <translation> (active)</translation>
    </message>
    <message>
      <source> (Inaktiv)</source>
      <translation> (inactive)</translation>
    </message>
    <message>
      <source>Alle Dateien (*)</source>
      <translation>All files (*)</translation>
    </message>
    <message>
      <source> ist keine gültige Zeit</source>
      <translation> is not a valid time</translation>
    </message>
    <message>
      <source>Jobname</source>
      <translation>Job name</translation>
    </message>
    <message>
      <source>Erstellt am</source>
      <translation>Created on</translation>
    </message>
    <message>
      <source>Jobid</source>
      <translation>Job ID</translation>
    </message>
    <message>
      <source>Import</source>
      <translation>Import</translation>
    </message>
    <message>
      <source>zorvik Scheduler</source>
      <translation>zorvik Scheduler</translation>
    </message>
    <message>
      <source>Error in LoadJobs: </source>
      <translation>Error in LoadJobs: </translation>
    </message>
    <message>
      <source>Aktiv</source>
      <translation>Active</translation>
    </message>
    <message>
      <source>Angehalten</source>
      <translation>Paused</translation>
    </message>
    <message>
      <source>Soll der Job wirklich entfernt werden?</source>
      <translation>Really remove the job?</translation>
    </message>
    <message>
      <source>Sollen die Jobs wirklich entfernt werden?</source>
      <translation>Really remove the jobs?</translation>
    </message>
    <message>
      <source>Entfernen</source>
      <translation>Remove</translation>
    </message>
    <message>
      <source>Sollen alle ausgewählten Jobs aktiviert werden?</source>
      <translation>Enable all selected jobs?</translation>
    </message>
    <message>
      <source>Sollen alle ausgewählten Jobs deaktiviert werden?</source>
      <translation>Disable all selected jobs?</translation>
    </message>
    <message>
      <source>Bestätigen</source>
      <translation>Confirm</translation>
    </message>
    <message>
      <source>Export</source>
      <translation>Export</translation>
    </message>
    <message>
      <source>Error in ExportJobs: </source>
      <translation>Error in ExportJobs: </translation>
    </message>
    <message>
      <source>Die Datei kann nicht erstellt werden: </source>
      <translation>The file cannot be created: </translation>
    </message>
    <message>
      <source>ACHTUNG: Name wird bereits verwendet!</source>
      <translation>ATTENTION: The name is already in use!</translation>
    </message>
    <message>
      <source>Bereit zum Import!</source>
      <translation>Ready to import!</translation>
    </message>
    <message>
      <source>Die Datei kann nicht geöffnet werden: </source>
      <translation>The file cannot be opened: </translation>
    </message>
    <message>
      <source>Sicherheitsabfrage</source>
      <translation>Confirmation</translation>
    </message>
    <message>
      <source>ACHTUNG! Wenn Sie den Zeitplaner verlassen werden bereits erstellte Jobs nicht gespeichert.
Wollen Sie den Zeitplaner wirklich verlassen?</source>
      <translation>ATTENTION! If you leave the scheduler, jobs already created are not saved.
Do you really want to leave the scheduler?</translation>
    </message>
    <message>
      <source>Anwendung suchen...</source>
      <translation>Find application...</translation>
    </message>
    <message>
      <source>ist keine gültige Uhrzeit.</source>
      <translation>is not a valid time of day.</translation>
    </message>
    <message>
      <source>Keine Daten für den Export vorhanden.
Markieren Sie einen Job oder stellen Sie die Autologin Eigenschaften ein.</source>
      <translation>No data to export.
Select a job or set the autologon properties.</translation>
    </message>
    <message>
      <source>Jobs exportieren</source>
      <translation>Export jobs</translation>
    </message>
    <message>
      <source>Datei kann nicht erstellt werden: </source>
      <translation>File cannot be created: </translation>
    </message>
    <message>
      <source>Jobs importieren</source>
      <translation>Import jobs</translation>
    </message>
    <message>
      <source>Datei kann nicht geöffnet werden: </source>
      <translation>File cannot be opened: </translation>
    </message>
    <message>
      <source>Jobs aktualisieren</source>
      <translation>Update jobs</translation>
    </message>
    <message>
      <source>Sollen die Jobs sofort aktualisiert werden, oder nach dem nächsten Neustart?
Werden die Jobs sofort aktualisiert, werden auch alle laufenden Jobs neu gestartet.</source>
      <translation>Update the jobs now, or after the next restart?
If the jobs are updated now, all running jobs are restarted as well.</translation>
    </message>
    <message>
      <source>Der Dienst hat die Jobs nicht neu geladen. Sie gelten nach dem nächsten Neustart.</source>
      <translation>The service did not reload the jobs. They apply after the next restart.</translation>
    </message>
    <message>
      <source>Anmeldeinformationen sind unvollständig.
Es konnte keine Prüfung durchgeführt werden!</source>
      <translation>The logon information is incomplete.
No check could be carried out!</translation>
    </message>
    <message>
      <source>Prüfung fehlgeschlagen</source>
      <translation>Check failed</translation>
    </message>
    <message>
      <source>Benutzerdaten sind fehlerhaft. 
Überprüfen nocheinmal den Benutzernamen, Kennwort und die Anmeldedomain!</source>
      <translation>The user data is wrong. 
Check the user name, password and logon domain again!</translation>
    </message>
    <message>
      <source>Prüfung erfolgreich</source>
      <translation>Check successful</translation>
    </message>
    <message>
      <source>Benutzerdaten sind korrekt!</source>
      <translation>The user data is correct!</translation>
    </message>
    <message>
      <source>&amp;Jobs</source>
      <translation>&amp;Jobs</translation>
    </message>
    <message>
      <source>Job aktivieren</source>
      <translation>Enable job</translation>
    </message>
    <message>
      <source>Job deaktivieren</source>
      <translation>Disable job</translation>
    </message>
    <message>
      <source>&amp;Anmeldung</source>
      <translation>&amp;Logon</translation>
    </message>
    <message>
      <source>Automatische Anmeldung</source>
      <translation>Automatic logon</translation>
    </message>
    <message>
      <source>Jobdetails</source>
      <translation>Job details</translation>
    </message>
    <message>
      <source>Details</source>
      <translation>Details</translation>
    </message>
    <message>
      <source>Aktiviert (Job wird zur angegebenen Zeit ausgeführt)</source>
      <translation>Enabled (job runs at the given time)</translation>
    </message>
    <message>
      <source>Prüfen</source>
      <translation>Check</translation>
    </message>
    <message>
      <source>Anmeldedaten prüfen</source>
      <translation>Check credentials</translation>
    </message>
    <message>
      <source>Einmalig bei Rechnerstart</source>
      <translation>Once at computer start</translation>
    </message>
    <message>
      <source>Job ausführen</source>
      <translation>Run job</translation>
    </message>
    <message>
      <source>Startzeit</source>
      <translation>Start time</translation>
    </message>
    <message>
      <source>Timeout (Minuten)</source>
      <translation>Timeout (minutes)</translation>
    </message>
    <message>
      <source>PC-Name / Domain</source>
      <translation>PC name / domain</translation>
    </message>
    <message>
      <source>Optionen für Windows 2000 / XP</source>
      <translation>Options for Windows 2000 / XP</translation>
    </message>
    <message>
      <source>Datei</source>
      <translation>File</translation>
    </message>
    <message>
      <source>&amp;Import</source>
      <translation>&amp;Import</translation>
    </message>
    <message>
      <source>&amp;Export</source>
      <translation>&amp;Export</translation>
    </message>
    <message>
      <source>Hinzufügen</source>
      <translation>Add</translation>
    </message>
    <message>
      <source>Konfigurieren</source>
      <translation>Configure</translation>
    </message>
    <message>
      <source>Job hinzufügen</source>
      <translation>Add job</translation>
    </message>
    <message>
      <source>Job löschen</source>
      <translation>Delete job</translation>
    </message>
    <message>
      <source>Job anhalten</source>
      <translation>Pause job</translation>
    </message>
    <message>
      <source>Job konfigurieren</source>
      <translation>Configure job</translation>
    </message>
    <message>
      <source>&amp;Hinzufügen</source>
      <translation>&amp;Add</translation>
    </message>
    <message>
      <source>&amp;Entfernen [ENTF]</source>
      <translation>&amp;Remove [DEL]</translation>
    </message>
    <message>
      <source>&amp;Konfigurieren</source>
      <translation>&amp;Configure</translation>
    </message>
    <message>
      <source>&amp;Aktivieren</source>
      <translation>&amp;Enable</translation>
    </message>
    <message>
      <source>&amp;Deaktivieren</source>
      <translation>&amp;Disable</translation>
    </message>
    <message>
      <source>Ansicht</source>
      <translation>View</translation>
    </message>
    <message>
      <source>Spalten</source>
      <translation>Columns</translation>
    </message>
    <message>
      <source>Werkzeuge</source>
      <translation>Tools</translation>
    </message>
    <message>
      <source>Hinweis</source>
      <translation>Note</translation>
    </message>
    <message>
      <source>Alle markieren</source>
      <translation>Select all</translation>
    </message>
    <message>
      <source>Keine markieren</source>
      <translation>Select none</translation>
    </message>
    <message>
      <source>Log speichern</source>
      <translation>Save log</translation>
    </message>
    <message>
      <source>Log löschen / erstellen</source>
      <translation>Delete / create log</translation>
    </message>
    <message>
      <source>Der angemeldete Benutzer [%1] verfügt nicht über ausreichende Berechtigungen!</source>
      <translation>The logged-on user [%1] does not have sufficient permissions!</translation>
    </message>
    <message>
      <source>Wenden Sie sich bitte an Ihren Systemadministrator.</source>
      <translation>Please contact your system administrator.</translation>
    </message>
    <message>
      <source>Die Anwendung wird beendet.</source>
      <translation>The application will close.</translation>
    </message>
    <message>
      <source>Der zorvik hat einen Fehler festgestellt! Bitte wenden Sie sich an den Support.</source>
      <translation>zorvik has detected an error! Please contact support.</translation>
    </message>
    <message>
      <source>Build:       (%1)
Treiber:     (%2)
Statuscode:  (%3)
Fehlercodes: (%4),(%5),(%6)</source>
      <translation>Build:       (%1)
Driver:      (%2)
Status code: (%3)
Error codes: (%4),(%5),(%6)</translation>
    </message>
    <message>
      <source>unbekannt</source>
      <translation>unknown</translation>
    </message>
    <message>
      <source>noch keiner</source>
      <translation>none yet</translation>
    </message>
    <message>
      <source>zorvik hat festgestellt, dass das System noch nicht konfiguriert wurde!</source>
      <translation>zorvik has found that the system has not been configured yet!</translation>
    </message>
    <message>
      <source>Soll zorvik die Konfiguration automatisch vervollständigen?</source>
      <translation>Should zorvik complete the configuration automatically?</translation>
    </message>
    <message>
      <source>Automatische Konfiguration</source>
      <translation>Automatic configuration</translation>
    </message>
    <message>
      <source>Soll zorvik nach dem nächsten Windowsstart aktiviert werden?</source>
      <translation>Enable zorvik after the next system start?</translation>
    </message>
    <message>
      <source>Schutz aktiviert nach Neustart</source>
      <translation>Protection enabled after restart</translation>
    </message>
    <message>
      <source>Es wurde kein Laufwerk zum Schützen konfiguriert. Konfigurieren Sie bitte mindestens ein Laufwerk.</source>
      <translation>No drive has been configured for protection. Please configure at least one drive.</translation>
    </message>
    <message>
      <source>Eine Aktivierung ist nicht möglich, da Updates einen Neustart erfordern.</source>
      <translation>Protection cannot be enabled because updates require a restart.</translation>
    </message>
    <message>
      <source>Der Schutz konnte nicht für alle Laufwerke aktiviert werden.</source>
      <translation>Protection could not be enabled for all drives.</translation>
    </message>
    <message>
      <source>Der Schutz wird erst nach dem nächsten Neustart aktiviert. Soll der Rechner jetzt neu gestartet werden?</source>
      <translation>Protection will only be enabled after the next restart. Restart the computer now?</translation>
    </message>
    <message>
      <source>ACHTUNG!</source>
      <translation>ATTENTION!</translation>
    </message>
    <message>
      <source>Deaktivieren Sie den zorvik um Änderungen an den Jobs vornehmen zu können.</source>
      <translation>Disable zorvik to be able to change the jobs.</translation>
    </message>
    <message>
      <source>Der Schutz für dieses Laufwerk (</source>
      <translation>Protection for this drive (</translation>
    </message>
    <message>
      <source>) wird erst nach dem nächsten Neustart aktiviert.</source>
      <translation>) is only enabled after the next restart.</translation>
    </message>
    <message>
      <source>Der Schutz wird für dieses Laufwerk nach dem nächsten Neustart deaktiviert!</source>
      <translation>Protection for this drive is disabled after the next restart!</translation>
    </message>
    <message>
      <source>Das aktuelle Kennwort ist nicht korrekt.</source>
      <translation>The current password is not correct.</translation>
    </message>
    <message>
      <source>Kein neues Kennwort eingegeben. Geben Sie bitte ein neues Kennwort ein.</source>
      <translation>No new password entered. Please enter a new password.</translation>
    </message>
    <message>
      <source>Die Kennwörter stimmen nicht überein.</source>
      <translation>The passwords do not match.</translation>
    </message>
    <message>
      <source>Das Kennwort konnte nicht geändert werden.</source>
      <translation>The password could not be changed.</translation>
    </message>
    <message>
      <source>Das Kennwort wurde geändert.</source>
      <translation>The password has been changed.</translation>
    </message>
    <message>
      <source>Starte...</source>
      <translation>Starting...</translation>
    </message>
    <message>
      <source>Bitte erst den Zorvik Schutz dauerhaft deaktivieren.</source>
      <translation>Please disable zorvik protection permanently first.</translation>
    </message>
    <message>
      <source>Ein ausstehender Neustart blockiert die Updates. Wollen Sie jetzt Neustarten?</source>
      <translation>A pending restart is blocking the updates. Restart now?</translation>
    </message>
    <message>
      <source>Sollen Updates installiert werden? Sie können je nach Größe der Updates den Rechner eine Weile nicht benutzen.</source>
      <translation>Install updates? Depending on their size you may not be able to use the computer for a while.</translation>
    </message>
    <message>
      <source>Es werden noch Updates installiert. Wenn Sie den zorvik Manager jetzt beenden werden die Updates nicht vollständig installiert. Jetzt beenden?</source>
      <translation>Updates are still being installed. If you close the zorvik Manager now, the updates will not be installed completely. Close now?</translation>
    </message>
    <message>
      <source>Steuerung</source>
      <translation>Control</translation>
    </message>
    <message>
      <source>zorvik Manager 5.0</source>
      <translation>zorvik Manager 5.0</translation>
    </message>
    <message>
      <source>AUFGABEN</source>
      <translation>TASKS</translation>
    </message>
    <message>
      <source>zu schützen</source>
      <translation>protect</translation>
    </message>
    <message>
      <source>nicht schützen</source>
      <translation>do not protect</translation>
    </message>
    <message>
      <source>Schutz ein- oder ausschalten</source>
      <translation>Switch protection on or off</translation>
    </message>
    <message>
      <source>Schutz &amp;aktivieren</source>
      <translation>&amp;Enable protection</translation>
    </message>
    <message>
      <source>Schutz dauerhaft aktivieren. Neustart ist notwendig.</source>
      <translation>Enable protection permanently. A restart is required.</translation>
    </message>
    <message>
      <source>Schutz &amp;deaktivieren</source>
      <translation>&amp;Disable protection</translation>
    </message>
    <message>
      <source>Änderungen &amp;übernehmen</source>
      <translation>&amp;Commit changes</translation>
    </message>
    <message>
      <source>Belegung der Änderungen je geschütztem Laufwerk:</source>
      <translation>Space used by changes per protected drive:</translation>
    </message>
    <message>
      <source>Laufwerke konfigurieren</source>
      <translation>Configure drives</translation>
    </message>
    <message>
      <source>Laufwerk</source>
      <translation>Drive</translation>
    </message>
    <message>
      <source>Freier Speicher</source>
      <translation>Free space</translation>
    </message>
    <message>
      <source>USB-Schutz konfigurieren</source>
      <translation>Configure USB protection</translation>
    </message>
    <message>
      <source>Erweiterte Einstellungen</source>
      <translation>Advanced settings</translation>
    </message>
    <message>
      <source>Statusicon</source>
      <translation>Status icon</translation>
    </message>
    <message>
      <source>Immer anzeigen.</source>
      <translation>Always show.</translation>
    </message>
    <message>
      <source>Immer verbergen.</source>
      <translation>Always hide.</translation>
    </message>
    <message>
      <source>Nur bei deaktiviertem zorvik anzeigen.</source>
      <translation>Show only while zorvik is disabled.</translation>
    </message>
    <message>
      <source>Herunterfahren Auswahl festlegen</source>
      <translation>Choose the shutdown selection</translation>
    </message>
    <message>
      <source>Abmelden</source>
      <translation>Log off</translation>
    </message>
    <message>
      <source>Herunterfahren</source>
      <translation>Shut down</translation>
    </message>
    <message>
      <source>Neu starten</source>
      <translation>Restart</translation>
    </message>
    <message>
      <source>Windows Update</source>
      <translation>Windows Update</translation>
    </message>
    <message>
      <source>Kennwort ändern</source>
      <translation>Change password</translation>
    </message>
    <message>
      <source>Neues Kennwort bestätigen</source>
      <translation>Confirm new password</translation>
    </message>
    <message>
      <source>Ändern</source>
      <translation>Change</translation>
    </message>
    <message>
      <source>Informationen</source>
      <translation>Information</translation>
    </message>
    <message>
      <source>nlt-systems&lt;br&gt;Postfach 12 34&lt;br&gt;12345 Musterstadt&lt;br&gt;Telefon: 01234 567890&lt;br&gt;Telefax: 01234 567891&lt;br&gt;E-Mail: &lt;a href="mailto:support@example.org"&gt;support@example.org&lt;/a&gt;&lt;br&gt;Web: &lt;a href="https://www.example.org"&gt;www.example.org&lt;/a&gt;</source>
      <translation>nlt-systems&lt;br&gt;PO Box 12 34&lt;br&gt;12345 Musterstadt&lt;br&gt;Phone: 01234 567890&lt;br&gt;Fax: 01234 567891&lt;br&gt;E-mail: &lt;a href="mailto:support@example.org"&gt;support@example.org&lt;/a&gt;&lt;br&gt;Web: &lt;a href="https://www.example.org"&gt;www.example.org&lt;/a&gt;</translation>
    </message>
    <message>
      <source>Managerversion:</source>
      <translation>Manager version:</translation>
    </message>
    <message>
      <source>Treiberversion:</source>
      <translation>Driver version:</translation>
    </message>
    <message>
      <source>Build:</source>
      <translation>Build:</translation>
    </message>
    <message>
      <source>Sicherer Modus:</source>
      <translation>Secure mode:</translation>
    </message>
    <message>
      <source>Stationsschlüssel:</source>
      <translation>Station key:</translation>
    </message>
    <message>
      <source>LAUFWERK </source>
      <translation>DRIVE </translation>
    </message>
    <message>
      <source>DETAILS ZU </source>
      <translation>DETAILS OF </translation>
    </message>
    <message>
      <source>Kein Laufwerk ist gerade geschützt.</source>
      <translation>No drive is protected at the moment.</translation>
    </message>
    <message>
      <source>zorvik Kennwort ändern</source>
      <translation>Change zorvik password</translation>
    </message>
    <message>
      <source>ZvCons Kennwort</source>
      <translation>ZvCons password</translation>
    </message>
    <message>
      <source> Cluster geändert, </source>
      <translation> clusters changed, </translation>
    </message>
    <message>
      <source> Cluster frei (</source>
      <translation> clusters free (</translation>
    </message>
    <message>
      <source> % belegt)</source>
      <translation> % used)</translation>
    </message>
    <message>
      <source> – bald voll: Änderungen übernehmen oder neu starten</source>
      <translation> – nearly full soon: commit the changes or restart</translation>
    </message>
    <message>
      <source> – fast voll: jetzt übernehmen oder neu starten!</source>
      <translation> – almost full: commit now or restart!</translation>
    </message>
    <message>
      <source>Anmeldungen</source>
      <translation>Enrolments</translation>
    </message>
    <message>
      <source>Keine Station wartet auf Anmeldung.</source>
      <translation>No station is waiting to be enrolled.</translation>
    </message>
    <message>
      <source>Station anmelden?</source>
      <translation>Enrol station?</translation>
    </message>
    <message>
      <source>Fingerabdruck:</source>
      <translation>Fingerprint:</translation>
    </message>
    <message>
      <source>Stimmt der Fingerabdruck mit dem der Station überein?</source>
      <translation>Does the fingerprint match the station's?</translation>
    </message>
    <message>
      <source>Die Station konnte nicht angemeldet werden:</source>
      <translation>The station could not be enrolled:</translation>
    </message>
    <message>
      <source>Sicherer Modus</source>
      <translation>Secure mode</translation>
    </message>
    <message>
      <source>Nicht angemeldet:</source>
      <translation>Not enrolled:</translation>
    </message>
    <message>
      <source>Sollen die markierten Rechner nur noch signierte Befehle dieser Site annehmen?</source>
      <translation>Should the marked PCs accept only signed commands of this site from now on?</translation>
    </message>
    <message>
      <source>Der Befehl konnte nicht gesendet werden.</source>
      <translation>The command could not be sent.</translation>
    </message>
    <message>
      <source>Anmelden</source>
      <translation>Sign in</translation>
    </message>
    <message>
      <source>zorvik ZvKonsole - Anmeldung</source>
      <translation>zorvik Console - Sign in</translation>
    </message>
    <message>
      <source>Anmeldung zorvik</source>
      <translation>zorvik sign-in</translation>
    </message>
    <message>
      <source>Bitte melden Sie sich an, um fortzufahren.</source>
      <translation>Please sign in to continue.</translation>
    </message>
    <message>
      <source>Schutz aktivieren</source>
      <translation>Enable protection</translation>
    </message>
    <message>
      <source>Schutz deaktivieren</source>
      <translation>Disable protection</translation>
    </message>
    <message>
      <source>zorvik Update</source>
      <translation>zorvik update</translation>
    </message>
    <message>
      <source>Updatedatei:</source>
      <translation>Update file:</translation>
    </message>
    <message>
      <source>Dateidatum:</source>
      <translation>File date:</translation>
    </message>
    <message>
      <source>Name</source>
      <translation>Name</translation>
    </message>
    <message>
      <source>Version</source>
      <translation>Version</translation>
    </message>
    <message>
      <source>Update starten</source>
      <translation>Start update</translation>
    </message>
    <message>
      <source>Schließen</source>
      <translation>Close</translation>
    </message>
    <message>
      <source>Suche Updates...</source>
      <translation>Searching for updates...</translation>
    </message>
    <message>
      <source>Es wurden keine Updates gefunden.</source>
      <translation>No updates were found.</translation>
    </message>
    <message>
      <source>Es wurden %1 Update(s) gefunden.</source>
      <translation>%1 update(s) found.</translation>
    </message>
    <message>
      <source>Updates erfordern Ihre Eingabe. Sie müssen diese Updates über Windows installieren.</source>
      <translation>Some updates need your input. You have to install these updates through Windows.</translation>
    </message>
    <message>
      <source>Alles Updates wurden aussortiert. Beende.</source>
      <translation>All updates were sorted out. Finishing.</translation>
    </message>
    <message>
      <source>Updates zum Download bereitgestellt</source>
      <translation>Updates ready for download</translation>
    </message>
    <message>
      <source>Herunterladen...</source>
      <translation>Downloading...</translation>
    </message>
    <message>
      <source>Es konnten keine Updates heruntergeladen werden. Beende.</source>
      <translation>No updates could be downloaded. Finishing.</translation>
    </message>
    <message>
      <source>Installiere...</source>
      <translation>Installing...</translation>
    </message>
    <message>
      <source>Installation beendet mit Errorcode: </source>
      <translation>Installation ended with error code: </translation>
    </message>
    <message>
      <source>Installation erfolgreich.</source>
      <translation>Installation successful.</translation>
    </message>
    <message>
      <source>Ein Neustart ist erforderlich. Wollen Sie jetzt Neustarten?</source>
      <translation>A restart is required. Restart now?</translation>
    </message>
    <message>
      <source>zorvik Rechner neustarten?</source>
      <translation>Restart zorvik computers?</translation>
    </message>
    <message>
      <source>zorvik Rechner ausschalten</source>
      <translation>Shut down zorvik computers</translation>
    </message>
    <message>
      <source>zorvik aktivieren</source>
      <translation>Enable zorvik</translation>
    </message>
    <message>
      <source>zorvik deaktivieren</source>
      <translation>Disable zorvik</translation>
    </message>
    <message>
      <source>Laufwerk schützen</source>
      <translation>Protect drive</translation>
    </message>
    <message>
      <source>USB-Schutz</source>
      <translation>USB protection</translation>
    </message>
    <message>
      <source>zorvik Änderungen übernehmen?</source>
      <translation>Commit zorvik changes?</translation>
    </message>
    <message>
      <source>Windows aktualisieren?</source>
      <translation>Update Windows?</translation>
    </message>
    <message>
      <source>Sollen alle markierten Rechner neugestartet werden?</source>
      <translation>Restart all selected computers?</translation>
    </message>
    <message>
      <source>Sollen alle markierten Rechner ausgeschaltet werden?</source>
      <translation>Shut down all selected computers?</translation>
    </message>
    <message>
      <source>Soll der zorvik auf allen markierten Rechnern aktiviert werden?</source>
      <translation>Enable zorvik on all selected computers?</translation>
    </message>
    <message>
      <source>Soll der zorvik auf allen markierten Rechnern deaktiviert werden?</source>
      <translation>Disable zorvik on all selected computers?</translation>
    </message>
    <message>
      <source>Soll das Kennwort auf allen markierten Rechnern geändert werden?</source>
      <translation>Change the password on all selected computers?</translation>
    </message>
    <message>
      <source>Sollen die Änderungen aller markierten Rechner übernommen werden?</source>
      <translation>Commit the changes of all selected computers?</translation>
    </message>
    <message>
      <source>Sollen die Windowsversionen der markierten Rechner aktualisiert werden? Die Remote Computer sind eventuell für die Dauer der Updates nicht steuerbar.</source>
      <translation>Update the Windows versions of the selected computers? The remote computers may not be controllable while the updates run.</translation>
    </message>
    <message>
      <source>Keine PCs markiert</source>
      <translation>No PCs selected</translation>
    </message>
    <message>
      <source>Es ist kein PC ausgewählt. Markieren Sie erst einen oder mehrere PCs bevor Sie die gewünschte Änderung durchführen!</source>
      <translation>No PC is selected. Select one or more PCs before you make the change!</translation>
    </message>
    <message>
      <source>Wake on LAN</source>
      <translation>Wake on LAN</translation>
    </message>
    <message>
      <source>Sollen alle gewählten PCs eingeschaltet werden?</source>
      <translation>Switch on all selected PCs?</translation>
    </message>
    <message>
      <source>Rechner löschen</source>
      <translation>Delete computers</translation>
    </message>
    <message>
      <source>Sollen alle markierten Rechner gelöscht werden?</source>
      <translation>Delete all selected computers?</translation>
    </message>
    <message>
      <source>Kennwortinformationen sind nicht vollständig.
Bitte füllen Sie alle Felder aus.</source>
      <translation>The password information is incomplete.
Please fill in all fields.</translation>
    </message>
    <message>
      <source>Bitte geben Sie das korrekte alte Kennwort ein.</source>
      <translation>Please enter the correct old password.</translation>
    </message>
    <message>
      <source>Kennwörter stimmen nicht überein.
Bitte wiederholen Sie die Eingabe!</source>
      <translation>The passwords do not match.
Please enter them again!</translation>
    </message>
    <message>
      <source>Datenbankfehler</source>
      <translation>Database error</translation>
    </message>
    <message>
      <source>Datenbank wurde nicht gefunden! Soll eine neue Datenbank erstellt werden?</source>
      <translation>Database not found! Create a new database?</translation>
    </message>
    <message>
      <source>PC ist geschützt</source>
      <translation>PC is protected</translation>
    </message>
    <message>
      <source>PC ist ungeschützt</source>
      <translation>PC is unprotected</translation>
    </message>
    <message>
      <source>Doppelter Raum</source>
      <translation>Duplicate room</translation>
    </message>
    <message>
      <source>Es gibt bereits einen Raum mit diesem Namen.</source>
      <translation>A room with this name already exists.</translation>
    </message>
    <message>
      <source>Wählen Sie bitte eine Gruppe aus die Sie umbenennen wollen. Die Gruppe UNSORTIERT läßt sich nicht umbenennen.</source>
      <translation>Please select a group you want to rename. The group UNSORTED cannot be renamed.</translation>
    </message>
    <message>
      <source>Raum konnte nicht umbenannt werden.</source>
      <translation>The room could not be renamed.</translation>
    </message>
    <message>
      <source>Verschieben?</source>
      <translation>Move?</translation>
    </message>
    <message>
      <source>Sollen auch alle PCs dieser Gruppe gelöscht werden?

Wenn nicht, dann werden alle PCs in Gruppe "unsortiert" verschoben.</source>
      <translation>Delete all PCs of this group as well?

If not, all PCs are moved to the group "unsorted".</translation>
    </message>
    <message>
      <source>Verschieben nicht möglich!</source>
      <translation>Cannot move!</translation>
    </message>
    <message>
      <source>Die Gruppe "unsortiert" kann nicht verschoben werden.</source>
      <translation>The group "unsorted" cannot be moved.</translation>
    </message>
    <message>
      <source>Falsches ZvCons Kennwort!</source>
      <translation>Wrong ZvCons password!</translation>
    </message>
    <message>
      <source>Aktiviert</source>
      <translation>Enabled</translation>
    </message>
    <message>
      <source>Deaktiviert</source>
      <translation>Disabled</translation>
    </message>
    <message>
      <source>Updatedatei</source>
      <translation>Update file</translation>
    </message>
    <message>
      <source>Installationspaket (*.deb);;Alle Dateien (*)</source>
      <translation>Installation package (*.deb);;All files (*)</translation>
    </message>
    <message>
      <source>Auswahl</source>
      <translation>Selection</translation>
    </message>
    <message>
      <source>Logdateien (*.log)</source>
      <translation>Log files (*.log)</translation>
    </message>
    <message>
      <source>PC auswählen</source>
      <translation>Select PC</translation>
    </message>
    <message>
      <source>Bitte wählen Sie zuerst einen PC aus!</source>
      <translation>Please select a PC first!</translation>
    </message>
    <message>
      <source>PC nicht aktiv</source>
      <translation>PC not active</translation>
    </message>
    <message>
      <source>Der PC ist nicht aktiv. Jobs können nicht abgerufen werden.</source>
      <translation>The PC is not active. Jobs cannot be fetched.</translation>
    </message>
    <message>
      <source>Keine Zeitplaner Unterstützung</source>
      <translation>No scheduler support</translation>
    </message>
    <message>
      <source>Diese Version wird nicht unterstützt. Bitte führen Sie ein Update durch (&gt; Build 223).</source>
      <translation>This version is not supported. Please run an update (&gt; Build 223).</translation>
    </message>
    <message>
      <source>Verbindungsfehler</source>
      <translation>Connection error</translation>
    </message>
    <message>
      <source>Fehler: Diese Version unterstützt keinen Zeitplaner.</source>
      <translation>Error: This version does not support a scheduler.</translation>
    </message>
    <message>
      <source>Fehler: Ungültiger Status. Zeitplaner konnte nicht aktualisiert werden.</source>
      <translation>Error: Invalid state. The scheduler could not be updated.</translation>
    </message>
    <message>
      <source>Verbinden....</source>
      <translation>Connecting....</translation>
    </message>
    <message>
      <source>Updatedatei wird übertragen.</source>
      <translation>Transferring update file.</translation>
    </message>
    <message>
      <source>Updatedatei erfolgreich übertragen.</source>
      <translation>Update file transferred.</translation>
    </message>
    <message>
      <source>Update wird installiert.</source>
      <translation>Installing update.</translation>
    </message>
    <message>
      <source>Auswahl?</source>
      <translation>Selection?</translation>
    </message>
    <message>
      <source>Kein PC ausgewählt</source>
      <translation>No PC selected</translation>
    </message>
    <message>
      <source>Anwendung wurde bereitsgestartet...!</source>
      <translation>The application is already running...!</translation>
    </message>
    <message>
      <source>Sie verfügen nicht über genügend Rechte. Melden Sie sich bitte als Administrator an.</source>
      <translation>You do not have sufficient rights. Please log on as administrator.</translation>
    </message>
    <message>
      <source>Kennwort ungültig!</source>
      <translation>Invalid password!</translation>
    </message>
    <message>
      <source>Rechnername</source>
      <translation>Computer name</translation>
    </message>
    <message>
      <source>&amp;Rechnernamen</source>
      <translation>&amp;Computer name</translation>
    </message>
    <message>
      <source>&amp;Status</source>
      <translation>&amp;Status</translation>
    </message>
    <message>
      <source>IP-Adresse</source>
      <translation>IP address</translation>
    </message>
    <message>
      <source>&amp;IP-Adresse</source>
      <translation>&amp;IP address</translation>
    </message>
    <message>
      <source>MAC-Adresse</source>
      <translation>MAC address</translation>
    </message>
    <message>
      <source>&amp;MAC-Adresse</source>
      <translation>&amp;MAC address</translation>
    </message>
    <message>
      <source>&amp;Version</source>
      <translation>&amp;Version</translation>
    </message>
    <message>
      <source>Authentifiziert</source>
      <translation>Authenticated</translation>
    </message>
    <message>
      <source>&amp;Authentifiziert</source>
      <translation>&amp;Authenticated</translation>
    </message>
    <message>
      <source>zuletzt gesehen</source>
      <translation>Last seen</translation>
    </message>
    <message>
      <source>&amp;zuletzt gesehen</source>
      <translation>&amp;Last seen</translation>
    </message>
    <message>
      <source>Modus</source>
      <translation>Mode</translation>
    </message>
    <message>
      <source>M&amp;odus</source>
      <translation>M&amp;ode</translation>
    </message>
    <message>
      <source>Fingerabdruck</source>
      <translation>Fingerprint</translation>
    </message>
    <message>
      <source>&amp;Fingerabdruck</source>
      <translation>&amp;Fingerprint</translation>
    </message>
    <message>
      <source>&amp;Hinweis</source>
      <translation>&amp;Note</translation>
    </message>
    <message>
      <source>&amp;Liste</source>
      <translation>&amp;List</translation>
    </message>
    <message>
      <source>&amp;Icons</source>
      <translation>&amp;Icons</translation>
    </message>
    <message>
      <source>&amp;Spalten</source>
      <translation>&amp;Columns</translation>
    </message>
    <message>
      <source>&amp;Ansicht</source>
      <translation>&amp;View</translation>
    </message>
    <message>
      <source>&amp;Aktualisieren</source>
      <translation>&amp;Refresh</translation>
    </message>
    <message>
      <source>&amp;Befehle</source>
      <translation>&amp;Commands</translation>
    </message>
    <message>
      <source>zorvik &amp;aktivieren</source>
      <translation>&amp;Enable zorvik</translation>
    </message>
    <message>
      <source>zorvik &amp;deaktivieren</source>
      <translation>&amp;Disable zorvik</translation>
    </message>
    <message>
      <source>zorvik Änderungen ü&amp;bernehmen</source>
      <translation>&amp;Commit zorvik changes</translation>
    </message>
    <message>
      <source>&amp;Wake on LAN</source>
      <translation>&amp;Wake on LAN</translation>
    </message>
    <message>
      <source>R&amp;echner neustarten</source>
      <translation>R&amp;estart computers</translation>
    </message>
    <message>
      <source>&amp;Rechner ausschalten</source>
      <translation>&amp;Shut down computers</translation>
    </message>
    <message>
      <source>Wi&amp;ndows Update</source>
      <translation>Wi&amp;ndows Update</translation>
    </message>
    <message>
      <source>Neues zorvik &amp;Kennwort</source>
      <translation>New zorvik &amp;password</translation>
    </message>
    <message>
      <source>Gruppe nach &amp;oben</source>
      <translation>Move group &amp;up</translation>
    </message>
    <message>
      <source>Gruppe nach u&amp;nten</source>
      <translation>Move group do&amp;wn</translation>
    </message>
    <message>
      <source>&amp;Gruppen</source>
      <translation>&amp;Groups</translation>
    </message>
    <message>
      <source>&amp;Gruppe hinzufügen</source>
      <translation>&amp;Add group</translation>
    </message>
    <message>
      <source>G&amp;ruppe löschen</source>
      <translation>&amp;Delete group</translation>
    </message>
    <message>
      <source>Gr&amp;uppe umbenennen</source>
      <translation>Re&amp;name group</translation>
    </message>
    <message>
      <source>&amp;zorvik Remoteupdate</source>
      <translation>&amp;zorvik remote update</translation>
    </message>
    <message>
      <source>&amp;Zeitplaner öffnen...</source>
      <translation>Open &amp;scheduler...</translation>
    </message>
    <message>
      <source>Dienst&amp;protokoll holen</source>
      <translation>Fetch service &amp;log</translation>
    </message>
    <message>
      <source>&amp;System</source>
      <translation>&amp;System</translation>
    </message>
    <message>
      <source>&amp;ZvCons Kennwort</source>
      <translation>&amp;ZvCons password</translation>
    </message>
    <message>
      <source>&amp;Anmeldungen...</source>
      <translation>&amp;Enrolments...</translation>
    </message>
    <message>
      <source>Sicheren &amp;Modus einschalten</source>
      <translation>Switch on secure &amp;mode</translation>
    </message>
    <message>
      <source>Arbeitsplatz</source>
      <translation>Workstation</translation>
    </message>
    <message>
      <source>Neustarten</source>
      <translation>Restart</translation>
    </message>
    <message>
      <source>Wake On Lan</source>
      <translation>Wake On Lan</translation>
    </message>
    <message>
      <source>Gruppe hinzufügen</source>
      <translation>Add group</translation>
    </message>
    <message>
      <source>Gruppe löschen</source>
      <translation>Delete group</translation>
    </message>
    <message>
      <source>Gruppe umbenennen</source>
      <translation>Rename group</translation>
    </message>
    <message>
      <source>zorvik Änderungen übernehmen</source>
      <translation>Commit zorvik changes</translation>
    </message>
    <message>
      <source>Rechner neustarten</source>
      <translation>Restart computers</translation>
    </message>
    <message>
      <source>Rechner ausschalten</source>
      <translation>Shut down computers</translation>
    </message>
    <message>
      <source>Neues zorvik Kennwort</source>
      <translation>New zorvik password</translation>
    </message>
    <message>
      <source>Zeitplaner öffnen...</source>
      <translation>Open scheduler...</translation>
    </message>
    <message>
      <source>Laufwerk nicht schützen</source>
      <translation>Do not protect drive</translation>
    </message>
    <message>
      <source>USB-Schutzlevel</source>
      <translation>USB protection level</translation>
    </message>
    <message>
      <source>Montag</source>
      <translation>Monday</translation>
    </message>
    <message>
      <source>Dienstag</source>
      <translation>Tuesday</translation>
    </message>
    <message>
      <source>Mittwoch</source>
      <translation>Wednesday</translation>
    </message>
    <message>
      <source>Donnerstag</source>
      <translation>Thursday</translation>
    </message>
    <message>
      <source>Freitag</source>
      <translation>Friday</translation>
    </message>
    <message>
      <source>Samstag</source>
      <translation>Saturday</translation>
    </message>
    <message>
      <source>Sonnatg</source>
      <translation>Sunday</translation>
    </message>
    <message>
      <source>Anmeldeoptionen ausblenden.</source>
      <translation>Hide logon options.</translation>
    </message>
    <message>
      <source>Funktion [STRG-ALT-ENTF]  zum Anmelden deaktivieren.</source>
      <translation>Disable [CTRL-ALT-DEL]  for logon.</translation>
    </message>
    <message>
      <source>Bildschirmschoner im Anmeldedialog deaktivieren.</source>
      <translation>Disable the screen saver in the logon dialog.</translation>
    </message>
    <message>
      <source>Letzten Benutzernamen im Anmeldedialog nicht anzeigen.</source>
      <translation>Do not show the last user name in the logon dialog.</translation>
    </message>
    <message>
      <source>Immer folgenden Benutzernamen im Anmeldedialog anzeigen:</source>
      <translation>Always show this user name in the logon dialog:</translation>
    </message>
    <message>
      <source>Blendet im Anmeldedialog die Schaltfläche "Optionen" aus.</source>
      <translation>Hides the "Options" button in the logon dialog.</translation>
    </message>
    <message>
      <source>Der Anmeldedialog erscheint ohne vorheriges Drücken von STRG-ALT-ENTF.</source>
      <translation>The logon dialog appears without pressing CTRL-ALT-DEL first.</translation>
    </message>
    <message>
      <source>Während der Anmeldedialog angezeigt wird, startet kein Bildschirmschoner.</source>
      <translation>No screen saver starts while the logon dialog is shown.</translation>
    </message>
    <message>
      <source>Das Feld "Benutzername" im Anmeldedialog bleibt leer.</source>
      <translation>The "User name" field of the logon dialog stays empty.</translation>
    </message>
    <message>
      <source>Das Feld "Benutzername" im Anmeldedialog zeigt immer den hier eingetragenen Namen.</source>
      <translation>The "User name" field of the logon dialog always shows the name entered here.</translation>
    </message>
    <message>
      <source>Informationen:</source>
      <translation>Information:</translation>
    </message>
    <message>
      <source>Status der Objekte:</source>
      <translation>Status of the objects:</translation>
    </message>
    <message>
      <source>Gruppen</source>
      <translation>Groups</translation>
    </message>
    <message>
      <source>zorvik Jobs (*.jobs);;Alle Dateien (*)</source>
      <translation>zorvik jobs (*.jobs);;All files (*)</translation>
    </message>
    <message>
      <source>Anwendungen (*);;Alle Dateien (*)</source>
      <translation>Applications (*);;All files (*)</translation>
    </message>
    <message>
      <source>Schlüssel oder Wert nicht vorhanden</source>
      <translation>Key or value not present</translation>
    </message>
    <message>
      <source>Registrierung nicht lesbar oder nicht schreibbar</source>
      <translation>Registry not readable or not writable</translation>
    </message>
    <message>
      <source>Jan</source>
      <translation>Jan</translation>
    </message>
    <message>
      <source>Feb</source>
      <translation>Feb</translation>
    </message>
    <message>
      <source>Mär</source>
      <translation>Mar</translation>
    </message>
    <message>
      <source>Apr</source>
      <translation>Apr</translation>
    </message>
    <message>
      <source>Mai</source>
      <translation>May</translation>
    </message>
    <message>
      <source>Jun</source>
      <translation>Jun</translation>
    </message>
    <message>
      <source>Jul</source>
      <translation>Jul</translation>
    </message>
    <message>
      <source>Aug</source>
      <translation>Aug</translation>
    </message>
    <message>
      <source>Sep</source>
      <translation>Sep</translation>
    </message>
    <message>
      <source>Okt</source>
      <translation>Oct</translation>
    </message>
    <message>
      <source>Nov</source>
      <translation>Nov</translation>
    </message>
    <message>
      <source>Dez</source>
      <translation>Dec</translation>
    </message>
    <message>
      <source>Das System ist geschützt.</source>
      <translation>The system is protected.</translation>
    </message>
    <message>
      <source>Das System ist ungeschützt.</source>
      <translation>The system is unprotected.</translation>
    </message>
    <message>
      <source>Schutz wird nach dem nächsten Neustart aktiviert</source>
      <translation>Protection is enabled after the next restart</translation>
    </message>
    <message>
      <source>Das System ist ungeschützt bis zum nächsten Neustart!</source>
      <translation>The system is unprotected until the next restart!</translation>
    </message>
    <message>
      <source>Schutz aktiv</source>
      <translation>Protection active</translation>
    </message>
    <message>
      <source>Schutz deaktiviert.</source>
      <translation>Protection disabled.</translation>
    </message>
    <message>
      <source>Wenn Sie nicht sicher sind, klicken Sie auf "Ja".</source>
      <translation>If you are not sure, click "Yes".</translation>
    </message>
    <message>
      <source> KB</source>
      <translation> KB</translation>
    </message>
    <message>
      <source> GB</source>
      <translation> GB</translation>
    </message>
    <message>
      <source> MB</source>
      <translation> MB</translation>
    </message>
    <message>
      <source>Die Einstellungen können nicht gespeichert werden, da der zorvik noch aktiv ist.</source>
      <translation>The settings cannot be saved because zorvik is still active.</translation>
    </message>
    <message>
      <source>Neu</source>
      <translation>New</translation>
    </message>
    <message>
      <source>Bearbeiten</source>
      <translation>Edit</translation>
    </message>
    <message>
      <source>Löschen</source>
      <translation>Delete</translation>
    </message>
    <message>
      <source>Schliessen</source>
      <translation>Close</translation>
    </message>
    <message>
      <source>Funktion [STRG-ALT-ENTF] zum Anmelden deaktivieren.</source>
      <translation>Disable [CTRL-ALT-DEL] for logon.</translation>
    </message>
    <message>
      <source>Folgenden Benutzernamen im Anmeldedialog anzeigen:</source>
      <translation>Show this user name in the logon dialog:</translation>
    </message>
    <message>
      <source>Änderungen an den Laufwerkskonfigurationen werden erst nach einem Neustart übernommen.</source>
      <translation>Changes to the drive configuration only take effect after a restart.</translation>
    </message>
    <message>
      <source>Level-3</source>
      <translation>Level-3</translation>
    </message>
    <message>
      <source>Höchste Sicherheitsstufe. Alle USB-Geräte werden gesperrt. Auch Tastatur und Maus. Prüfen Sie vorher, dass Tastatur und Maus nicht über USB angeschlossen sind.</source>
      <translation>Highest security level. All USB devices are locked, keyboard and mouse too. Make sure first that keyboard and mouse are not connected through USB.</translation>
    </message>
    <message>
      <source>Level-2</source>
      <translation>Level-2</translation>
    </message>
    <message>
      <source>Alles bis auf HID-Geräte (Maus, Tastatur, etc.) sperren.</source>
      <translation>Lock everything except HID devices (mouse, keyboard, etc.).</translation>
    </message>
    <message>
      <source>Level-1</source>
      <translation>Level-1</translation>
    </message>
    <message>
      <source>Ausschließlich USB-Datenträger sperren.
(z.B. Sticks, MP3-Player oder Festplatten)</source>
      <translation>Lock USB storage only.
(e.g. sticks, MP3 players or hard disks)</translation>
    </message>
    <message>
      <source>Level-0</source>
      <translation>Level-0</translation>
    </message>
    <message>
      <source>USB-Schutz deaktivieren.</source>
      <translation>Disable USB protection.</translation>
    </message>
    <message>
      <source>Die Einstellungen werden sofort aktiv. Beachten Sie, dass der Festplattenschutz deaktiviert sein muss, damit die Einstellungen dauerhaft übernommen werden.</source>
      <translation>The settings take effect at once. Note that disk protection must be disabled for the settings to be kept permanently.</translation>
    </message>
    <message>
      <source>Bitte lassen Sie den Zorvik Manager geöffnet um die Windows Updates problemlos zu installieren.  </source>
      <translation>Please keep the Zorvik Manager open so that the Windows updates install without problems.  </translation>
    </message>
    <message>
      <source>Sie müssen eine Kennwortänderung durch die Eingabe des alten Kennworts bestätigen.</source>
      <translation>You have to confirm a password change by entering the old password.</translation>
    </message>
    <message>
      <source>Schutz an</source>
      <translation>Protection on</translation>
    </message>
    <message>
      <source>Schutz aus</source>
      <translation>Protection off</translation>
    </message>
    <message>
      <source>Übernahme</source>
      <translation>Commit</translation>
    </message>
    <message>
      <source>Fehler: Die Kennwörter dürfen nicht identisch sein!</source>
      <translation>Error: The passwords must not be identical!</translation>
    </message>
    <message>
      <source>Das Kennwort enthält Zeichen, die nicht gespeichert werden können.</source>
      <translation>The password contains characters that cannot be saved.</translation>
    </message>
    <message>
      <source>Die Datei kann nicht gelesen werden.</source>
      <translation>The file cannot be read.</translation>
    </message>
    <message>
      <source>Das Kennwort kann unverschlüsselt nicht gespeichert werden.
Wählen Sie "Kennwörter verschlüsseln."</source>
      <translation>The password cannot be saved unencrypted.
Choose "Encrypt passwords."</translation>
    </message>
    <message>
      <source>Die Datei kann nicht gespeichert werden.</source>
      <translation>The file cannot be saved.</translation>
    </message>
    <message>
      <source>Fehler: Kennwort nicht korrekt!</source>
      <translation>Error: Password not correct!</translation>
    </message>
    <message>
      <source>Geschützt</source>
      <translation>Protected</translation>
    </message>
    <message>
      <source>AKTIV</source>
      <translation>ACTIVE</translation>
    </message>
    <message>
      <source>INAKTIV</source>
      <translation>INACTIVE</translation>
    </message>
    <message>
      <source>WAHR</source>
      <translation>TRUE</translation>
    </message>
    <message>
      <source>UNWAHR</source>
      <translation>FALSE</translation>
    </message>
    <message>
      <source>RICHTIG</source>
      <translation>RIGHT</translation>
    </message>
    <message>
      <source>FALSCH</source>
      <translation>WRONG</translation>
    </message>
    <message>
      <source>JA</source>
      <translation>YES</translation>
    </message>
    <message>
      <source>NEIN</source>
      <translation>NO</translation>
    </message>
    <message>
      <source>TYPE unbekannt</source>
      <translation>TYPE unknown</translation>
    </message>
    <message>
      <source>Nähere Informationen zu der Fehlermeldung erhalten Sie beim Support der Firma nlt-systems</source>
      <translation>For more information about the error message contact the support of nlt-systems</translation>
    </message>
    <message>
      <source>Sollen die Jobs auf alle markierten PCs übertragen werden?
ACHTUNG: Bestehenden Jobs werden überschrieben.</source>
      <translation>Transfer the jobs to all selected PCs?
ATTENTION: Existing jobs are overwritten.</translation>
    </message>
    <message>
      <source>ACHTUNG! Keine Jobs erstellt. Sollen vorhandene Jobs auf allen
markierten PCs gelöscht werden?</source>
      <translation>ATTENTION! No jobs created. Delete the existing jobs on all
selected PCs?</translation>
    </message>
    <message>
      <source>Einige Jobs sind markiert.
Wählen Sie bitte eine Exportfunktion!</source>
      <translation>Some jobs are selected.
Please choose an export function!</translation>
    </message>
    <message>
      <source>zorvik Jobs (*.jobs);;Alle Dateien (*.*)</source>
      <translation>zorvik jobs (*.jobs);;All files (*.*)</translation>
    </message>
    <message>
      <source>Schutz wird nach dem Neustart</source>
      <translation>Protection will be disabled after the restart</translation>
    </message>
    <message>
      <source>bis zum </source>
      <translation>until </translation>
    </message>
    <message>
      <source> deaktiviert</source>
      <translation> </translation>
    </message>
    <message>
      <source>%1 Bytes</source>
      <translation>%1 bytes</translation>
    </message>
    <message>
      <source>(unkonfiguriert)</source>
      <translation>(not configured)</translation>
    </message>
    <message>
      <source>(nicht schützen)</source>
      <translation>(do not protect)</translation>
    </message>
    <message>
      <source>(zu schützen)</source>
      <translation>(protect)</translation>
    </message>
    <message>
      <source>(Fehler)</source>
      <translation>(error)</translation>
    </message>
    <message>
      <source>unkonfiguriert</source>
      <translation>not configured</translation>
    </message>
    <message>
      <source>Laufwerk </source>
      <translation>Drive </translation>
    </message>
    <message>
      <source>zorvik Install Manager 4.0</source>
      <translation>zorvik Install Manager 4.0</translation>
    </message>
    <message>
      <source>Konfiguration für den zorvik</source>
      <translation>Configuration for zorvik</translation>
    </message>
    <message>
      <source>TIP: Importieren Sie die lokale zorvik Konfiguration über DATEI-&gt;IMPORTIEREN.</source>
      <translation>TIP: Import the local zorvik configuration with FILE-&gt;IMPORT.</translation>
    </message>
    <message>
      <source>zorvik 1.0</source>
      <translation>zorvik 1.0</translation>
    </message>
    <message>
      <source>zorvik 2.0</source>
      <translation>zorvik 2.0</translation>
    </message>
    <message>
      <source>zorvik 3.0</source>
      <translation>zorvik 3.0</translation>
    </message>
    <message>
      <source>zorvik 4.0</source>
      <translation>zorvik 4.0</translation>
    </message>
    <message>
      <source>Level-3 / Alle USB-Funktionen gesperrt!</source>
      <translation>Level-3 / All USB functions locked!</translation>
    </message>
    <message>
      <source>Level-2 / Alles bis auf HID-Geräte (Tastatur, Maus...) </source>
      <translation>Level-2 / All but HID devices (keyboard, mouse...) </translation>
    </message>
    <message>
      <source>Level-1 / Nur Datenträger (Sticks, MP3-Player...)</source>
      <translation>Level-1 / Storage only (sticks, MP3 players...)</translation>
    </message>
    <message>
      <source>Level-0 / Schutz deaktiviert.</source>
      <translation>Level-0 / Protection disabled.</translation>
    </message>
    <message>
      <source>Status unbekannt.</source>
      <translation>Status unknown.</translation>
    </message>
    <message>
      <source>wird aktiviert nach Neustart.</source>
      <translation>will be enabled after a restart.</translation>
    </message>
    <message>
      <source>ungeschützt für %1 Neustart(s)</source>
      <translation>unprotected for %1 restart(s)</translation>
    </message>
    <message>
      <source>ungeschützt bis %1</source>
      <translation>unprotected until %1</translation>
    </message>
    <message>
      <source>Fehlerhafte Anmeldedaten</source>
      <translation>Invalid logon data</translation>
    </message>
    <message>
      <source>Anmeldedaten sind unvollständig. Bitte überprüfen Sie Anmeldenamen und Kennwort
unter dem die Anwendung ausgeführt werden soll.</source>
      <translation>The logon data is incomplete. Please check the user name and password
the application is to run under.</translation>
    </message>
    <message>
      <source>Benutzerdaten unvollständig</source>
      <translation>User data incomplete</translation>
    </message>
    <message>
      <source>Benutzerdaten unvollständig!</source>
      <translation>The user data is incomplete!</translation>
    </message>
    <message>
      <source>Fehler: Angegebene Datei nicht gefunden! Bitte überprüfen Sie den Pfad.</source>
      <translation>Error: The given file was not found! Please check the path.</translation>
    </message>
    <message>
      <source>Fehler: Keine Bezeichnung angegeben.</source>
      <translation>Error: No name given.</translation>
    </message>
    <message>
      <source>Fehler: Diese Bezeichnung ist für die automatische Anmeldung reserviert.</source>
      <translation>Error: This name is reserved for the automatic logon.</translation>
    </message>
    <message>
      <source>1 Stunde</source>
      <translation>1 hour</translation>
    </message>
    <message>
      <source>2 Stunden</source>
      <translation>2 hours</translation>
    </message>
    <message>
      <source>3 Stunden</source>
      <translation>3 hours</translation>
    </message>
    <message>
      <source>4 Stunden</source>
      <translation>4 hours</translation>
    </message>
    <message>
      <source>5 Stunden</source>
      <translation>5 hours</translation>
    </message>
    <message>
      <source>6 Stunden</source>
      <translation>6 hours</translation>
    </message>
    <message>
      <source>bis Prozess beendet</source>
      <translation>until the process ends</translation>
    </message>
    <message>
      <source>ersten</source>
      <translation>first</translation>
    </message>
    <message>
      <source>zweiten</source>
      <translation>second</translation>
    </message>
    <message>
      <source>dritten</source>
      <translation>third</translation>
    </message>
    <message>
      <source>vierten</source>
      <translation>fourth</translation>
    </message>
    <message>
      <source>Sonntag</source>
      <translation>Sunday</translation>
    </message>
    <message>
      <source>      Abbrechen      </source>
      <translation>      Cancel      </translation>
    </message>
    <message>
      <source>Alle</source>
      <translation>All</translation>
    </message>
    <message>
      <source>Markierte</source>
      <translation>Selected</translation>
    </message>
    <message>
      <source>Lade Konfiguration...</source>
      <translation>Loading configuration...</translation>
    </message>
    <message>
      <source>zorvik Version: </source>
      <translation>zorvik version: </translation>
    </message>
    <message>
      <source>Status: </source>
      <translation>Status: </translation>
    </message>
    <message>
      <source>Geschützte(s) Laufwerk(e):</source>
      <translation>Protected drive(s):</translation>
    </message>
    <message>
      <source>USB-Level: </source>
      <translation>USB level: </translation>
    </message>
    <message>
      <source>Neustart :</source>
      <translation>Restart :</translation>
    </message>
    <message>
      <source>Zusammenfassung anzeigen: </source>
      <translation>Show summary: </translation>
    </message>
    <message>
      <source>Setup</source>
      <translation>Setup</translation>
    </message>
    <message>
      <source>Willkommen</source>
      <translation>Welcome</translation>
    </message>
    <message>
      <source>Erstellen Sie in den folgenden Menüpunkten eine Beispielkonfiguration. Diese Konfiguration können Sie dann mit Hilfe der deploy.exe auf alle Clients übertragen.</source>
      <translation>Create a sample configuration in the following pages. You can then transfer this configuration to all clients with deploy.exe.</translation>
    </message>
    <message>
      <source>zv-Version</source>
      <translation>zv version</translation>
    </message>
    <message>
      <source>zorvik Version</source>
      <translation>zorvik version</translation>
    </message>
    <message>
      <source>Wählen Sie ihre eingesetzte zorvik Version.  Abhängig von der Version können einige Optionen nicht genutzt werden.</source>
      <translation>Choose the zorvik version you use.  Depending on the version some options cannot be used.</translation>
    </message>
    <message>
      <source>Schutz</source>
      <translation>Protection</translation>
    </message>
    <message>
      <source>Legen Sie fest, ob der zorvik nach der Konfiguration aus- oder eingeschaltet sein soll.</source>
      <translation>Choose whether zorvik is switched off or on after the configuration.</translation>
    </message>
    <message>
      <source>Laufwerke</source>
      <translation>Drives</translation>
    </message>
    <message>
      <source>zu schützende Laufwerke</source>
      <translation>Drives to protect</translation>
    </message>
    <message>
      <source>Nur ausgewählte Laufwerke werden geschützt. Sollte ein Laufwerk nicht vorhanden sein, wird es bei der Konfiguration übergangen.</source>
      <translation>Only the selected drives are protected. A drive that is not present is skipped by the configuration.</translation>
    </message>
    <message>
      <source>Kennwörter</source>
      <translation>Passwords</translation>
    </message>
    <message>
      <source>Wenn Sie eine bestehende Konfiguration ändern wollen, dann geben Sie aus Sicherheitsgründen das aktuelle Kennwort mit an.</source>
      <translation>If you want to change an existing configuration, enter the current password as well for security.</translation>
    </message>
    <message>
      <source>USB-Schutz (ab zv2.0)</source>
      <translation>USB protection (from zv2.0)</translation>
    </message>
    <message>
      <source>USB Schutz</source>
      <translation>USB protection</translation>
    </message>
    <message>
      <source>Gehen Sie sorgfältig mit dem USB-Schutz um,  ansonsten besteht die Gefahr das Sie sich selber aus dem System aussperren!</source>
      <translation>Handle USB protection with care,  otherwise you may lock yourself out of the system!</translation>
    </message>
    <message>
      <source>sonstiges</source>
      <translation>other</translation>
    </message>
    <message>
      <source>Sonstige Einstellungen</source>
      <translation>Other settings</translation>
    </message>
    <message>
      <source>Änderungen von Laufwerk %1 werden übernommen.</source>
      <translation>Committing the changes of drive %1.</translation>
    </message>
    <message>
      <source>Änderungen wurden vollständig übernommen.</source>
      <translation>The changes have been committed completely.</translation>
    </message>
    <message>
      <source>Änderungen von Laufwerk %1 konnten nicht übernommen werden.</source>
      <translation>The changes of drive %1 could not be committed.</translation>
    </message>
    <message>
      <source>Laufwerk %1 ist während der Übernahme verschwunden. Sein nächster Start führt die Übernahme zu Ende oder verwirft sie.</source>
      <translation>Drive %1 went away during the commit. Its next start finishes or discards the commit.</translation>
    </message>
    <message>
      <source>*Unbekannt*</source>
      <translation>*Unknown*</translation>
    </message>
    <message>
      <source>Benutzer:  </source>
      <translation>User:  </translation>
    </message>
    <message>
      <source>Anwendung: </source>
      <translation>Application: </translation>
    </message>
    <message>
      <source>Startzeit: Bei Rechnerstart.</source>
      <translation>Start time: At computer start.</translation>
    </message>
    <message>
      <source>Startzeit: </source>
      <translation>Start time: </translation>
    </message>
    <message>
      <source>Dauer: </source>
      <translation>Duration: </translation>
    </message>
    <message>
      <source>Letze Ausführung: Job wurde noch nie ausgeführt.</source>
      <translation>Last run: The job has never run.</translation>
    </message>
    <message>
      <source>Letze Ausführung: </source>
      <translation>Last run: </translation>
    </message>
    <message>
      <source>Computer:  Nach Jobende ausschalten.</source>
      <translation>Computer:  Shut down after the job.</translation>
    </message>
    <message>
      <source>Computer:  Nach Jobende neustarten.</source>
      <translation>Computer:  Restart after the job.</translation>
    </message>
    <message>
      <source>Sicherheit:  Tastur und Maus werden gesperrt.</source>
      <translation>Security:  Keyboard and mouse are locked.</translation>
    </message>
    <message>
      <source>Sicherheit:  Tastur und Maus werden nicht gesperrt.</source>
      <translation>Security:  Keyboard and mouse are not locked.</translation>
    </message>
    <message>
      <source>Bezeichnung: </source>
      <translation>Label: </translation>
    </message>
    <message>
      <source>Typ: Lokaler Datenträger</source>
      <translation>Type: Local disk</translation>
    </message>
    <message>
      <source>Dateisystem: </source>
      <translation>File system: </translation>
    </message>
    <message>
      <source>Freier Speicher: </source>
      <translation>Free space: </translation>
    </message>
    <message>
      <source>Gesamtgröße: </source>
      <translation>Total size: </translation>
    </message>
    <message>
      <source>frei</source>
      <translation>free</translation>
    </message>
    <message>
      <source>Soll das Laufwerk %1 auf allen markierten Rechnern geschützt werden?</source>
      <translation>Protect drive %1 on all marked computers?</translation>
    </message>
    <message>
      <source>Soll das Laufwerk %1 auf allen markierten Rechnern NICHT geschützt werden?</source>
      <translation>Leave drive %1 UNPROTECTED on all marked computers?</translation>
    </message>
    <message>
      <source>Soll der gewählte USB-Schutzlevel-%1 auf allen markierten Rechnern gesetzt werden?</source>
      <translation>Set the chosen USB protection level %1 on all marked computers?</translation>
    </message>
    <message>
      <source>Datenbank konnte nicht erstellt werden: %1
%2</source>
      <translation>The database could not be created: %1
%2</translation>
    </message>
    <message>
      <source>Datenbank konnte nicht geöffnet werden: %1
%2</source>
      <translation>The database could not be opened: %1
%2</translation>
    </message>
    <message>
      <source>Level-%1</source>
      <translation>Level-%1</translation>
    </message>
    <message>
      <source>LogViewer [%1]</source>
      <translation>Log viewer [%1]</translation>
    </message>
    <message>
      <source>Der sichere Modus ist nicht verfügbar: </source>
      <translation>Secure mode is not available: </translation>
    </message>
    <message>
      <source>Änderungen von Laufwerk C: werden übernommen.</source>
      <translation>Committing the changes of drive C:.</translation>
    </message>
    <message>
      <source>zorvik Manager</source>
      <translation>zorvik Manager</translation>
    </message>
    <message>
      <source> % belegt</source>
      <translation> % used</translation>
    </message>
    <message>
      <source> – bald voll</source>
      <translation> – filling up</translation>
    </message>
    <message>
      <source> – fast voll</source>
      <translation> – nearly full</translation>
    </message>
    <message>
      <source>Falsches Kennwort. Geben Sie das Kennwort erneut ein.</source>
      <translation>Wrong password. Enter the password again.</translation>
    </message>
    <message>
      <source>Symbole der Statusanzeige</source>
      <translation>Status display icons</translation>
    </message>
    <message>
      <source>Tastatur und Maus gesperrt</source>
      <translation>Keyboard and mouse locked</translation>
    </message>
    <message>
      <source>Schutz ist aktiviert</source>
      <translation>Protection is enabled</translation>
    </message>
    <message>
      <source>Schutz ist deaktiviert</source>
      <translation>Protection is disabled</translation>
    </message>
    <message>
      <source>Änderungen werden übernommen</source>
      <translation>Changes are being committed</translation>
    </message>
  </context>
</TS>
