<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>QObject</name>
    <message>
        <location filename="../platform/Dialogs.cpp" line="+52"/>
        <source>Hide All</source>
        <translation>Alle verstecken</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Skip Busy Folders</source>
        <translation>Belegte Ordner überspringen</translation>
    </message>
</context>
<context>
    <name>quillmere::FolderListView</name>
    <message>
        <location filename="../forms/FolderListView.cpp" line="+46"/>
        <source>Folders Status</source>
        <translation>Ordnerstatus</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Private Folders List</source>
        <translation>Liste der privaten Ordner</translation>
    </message>
    <message>
        <location line="+104"/>
        <source>Hidden</source>
        <translation>Versteckt</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Visible</source>
        <translation>Sichtbar</translation>
    </message>
</context>
<context>
    <name>quillmere::HelpWindow</name>
    <message>
        <location filename="../forms/HelpWindow.cpp" line="+13"/>
        <source>Quillmere Help</source>
        <translation>Quillmere-Hilfe</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Help page</source>
        <translation>Hilfeseite</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>How to use Quillmere</source>
        <translation>So verwenden Sie Quillmere</translation>
    </message>
    <message>
        <location line="+15"/>
        <source>The help page %1 cannot be read.</source>
        <translation>Die Hilfeseite %1 kann nicht gelesen werden.</translation>
    </message>
</context>
<context>
    <name>quillmere::TForm1</name>
    <message>
        <location filename="../forms/Unit1.cpp" line="+106"/>
        <source>Quillmere 3.0</source>
        <translation>Quillmere 3.0</translation>
    </message>
    <message>
        <location line="+50"/>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Add...</source>
        <translation>&amp;Hinzufügen …</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Remove</source>
        <translation>&amp;Entfernen</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>&amp;Hide</source>
        <translation>&amp;Verstecken</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;UnHide</source>
        <translation>&amp;Anzeigen</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Hide A&amp;ll</source>
        <translation>A&amp;lle verstecken</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>U&amp;nHide All</source>
        <translation>Alle a&amp;nzeigen</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Loc&amp;k</source>
        <translation>&amp;Sperren</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>E&amp;xit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Password</source>
        <translation>&amp;Passwort</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Set Password...</source>
        <translation>Passwort &amp;festlegen …</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Options</source>
        <translation>&amp;Optionen</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Hide All When the Screen &amp;Locks</source>
        <translation>Alle verstecken, wenn der Bildschirm &amp;gesperrt wird</translation>
    </message>
    <message>
        <location line="+2"/>
        <location line="+1"/>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Home&amp;page</source>
        <translation>&amp;Webseite</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>&amp;About</source>
        <translation>Ü&amp;ber</translation>
    </message>
    <message>
        <location line="+55"/>
        <source>Add</source>
        <translation>Hinzufügen</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Add a folder to hide list</source>
        <translation>Einen Ordner zur Liste der zu versteckenden Ordner hinzufügen</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Remove a folder from hide list</source>
        <translation>Einen Ordner aus der Liste der zu versteckenden Ordner entfernen</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Hide</source>
        <translation>Verstecken</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Hide the selected folder</source>
        <translation>Den ausgewählten Ordner verstecken</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>UnHide</source>
        <translation>Anzeigen</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>UnHide the selected folder</source>
        <translation>Den ausgewählten Ordner wieder anzeigen</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>Private folders</source>
        <translation>Private Ordner</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>The folders that Quillmere keeps, each with its status: Hidden or Visible</source>
        <translation>Die Ordner, die Quillmere verwaltet, jeweils mit ihrem Status: Versteckt oder Sichtbar</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <location line="+126"/>
        <source>ERROR: ErrorCode=5. Please contact the author.</source>
        <translation>FEHLER: ErrorCode=5. Bitte wenden Sie sich an den Autor.</translation>
    </message>
    <message>
        <location line="+191"/>
        <source>Please select an item from the folders list.</source>
        <translation>Bitte wählen Sie einen Eintrag aus der Ordnerliste aus.</translation>
    </message>
    <message>
        <location line="+68"/>
        <source>The list of folders was changed by another program. Select the folder again.</source>
        <translation>Die Ordnerliste wurde von einem anderen Programm geändert. Wählen Sie den Ordner erneut aus.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Quillmere %1</source>
        <translation>Quillmere %1</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>These programs are using %1: %2. Hide it anyway?</source>
        <translation>Diese Programme verwenden %1: %2. Trotzdem verstecken?</translation>
    </message>
    <message>
        <location line="+67"/>
        <location line="+38"/>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <location line="-35"/>
        <source>These programs are using folders of the list:
%1
Hide them anyway?</source>
        <translation>Diese Programme verwenden Ordner der Liste:
%1
Trotzdem verstecken?</translation>
    </message>
    <message>
        <location line="+28"/>
        <source>the list of folders was changed by another program</source>
        <translation>die Ordnerliste wurde von einem anderen Programm geändert</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>the engine gave no reason</source>
        <translation>ohne Angabe eines Grundes</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>These folders could not be hidden:
%1</source>
        <translation>Diese Ordner konnten nicht versteckt werden:
%1</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>These folders could not be made visible:
%1</source>
        <translation>Diese Ordner konnten nicht wieder angezeigt werden:
%1</translation>
    </message>
    <message numerus="yes">
        <location line="+8"/>
        <source>%n hidden folders</source>
        <translation>
            <numerusform>%n versteckter Ordner</numerusform>
            <numerusform>%n versteckte Ordner</numerusform>
        </translation>
    </message>
    <message>
        <location line="+30"/>
        <source>Hiding when the screen locks could not be turned on: %1</source>
        <translation>Das Verstecken beim Sperren des Bildschirms konnte nicht eingeschaltet werden: %1</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Hiding when the screen locks could not be turned off: %1</source>
        <translation>Das Verstecken beim Sperren des Bildschirms konnte nicht ausgeschaltet werden: %1</translation>
    </message>
</context>
<context>
    <name>quillmere::TProgressWindow</name>
    <message>
        <location filename="../forms/ProgressWindow.cpp" line="+31"/>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>Hiding %1 of %2 folders</source>
        <translation>Ordner %1 von %2 wird versteckt</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Showing %1 of %2 folders</source>
        <translation>Ordner %1 von %2 wird angezeigt</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>Stopping...</source>
        <translation>Wird angehalten …</translation>
    </message>
</context>
<context>
    <name>quillmere::TfrmAbout</name>
    <message>
        <location filename="../forms/Unit2.cpp" line="+124"/>
        <source>About </source>
        <translation>Über </translation>
    </message>
    <message>
        <location line="+4"/>
        <location line="+63"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location line="-53"/>
        <source>Quillmere  3.0</source>
        <translation>Quillmere  3.0</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>Go to my homepage!</source>
        <translation>Zu meiner Webseite!</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Homepage:</source>
        <translation>Webseite:</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Email:</source>
        <translation>E-Mail:</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Email to me!</source>
        <translation>Schreiben Sie mir!</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Author:  </source>
        <translation>Autor:  </translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Quillmere: a grey folder with a yellow padlock</source>
        <translation>Quillmere: ein grauer Ordner mit einem gelben Vorhängeschloss</translation>
    </message>
</context>
<context>
    <name>quillmere::TfrmPassword</name>
    <message>
        <location filename="../forms/password.cpp" line="+20"/>
        <location line="+20"/>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <location line="-19"/>
        <source>Type your password to access the program:</source>
        <translation>Geben Sie Ihr Passwort ein:</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Exit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>The password that opens Quillmere</source>
        <translation>Das Passwort, das Quillmere öffnet</translation>
    </message>
    <message>
        <location line="+23"/>
        <source>Wrong password!</source>
        <translation>Falsches Passwort!</translation>
    </message>
</context>
<context>
    <name>quillmere::TfrmSetpsw</name>
    <message>
        <location filename="../forms/setpsw.cpp" line="+44"/>
        <source>Set password</source>
        <translation>Passwort festlegen</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Set your password to access the program:</source>
        <translation>Legen Sie Ihr Passwort fest:</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Password:</source>
        <translation>Passwort:</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Confirm:</source>
        <translation>Bestätigen:</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>The new password</source>
        <translation>Das neue Passwort</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Confirm</source>
        <translation>Bestätigen</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>The new password once more, to confirm it</source>
        <translation>Das neue Passwort noch einmal, zur Bestätigung</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>Please confirm your password carefully!</source>
        <translation>Bitte bestätigen Sie Ihr Passwort sorgfältig!</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>OK!</source>
        <translation>OK!</translation>
    </message>
</context>
</TS>
