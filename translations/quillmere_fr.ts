<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>QObject</name>
    <message>
        <location filename="../platform/Dialogs.cpp" line="+52"/>
        <source>Hide All</source>
        <translation>Tout masquer</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Skip Busy Folders</source>
        <translation>Ignorer les dossiers occupés</translation>
    </message>
</context>
<context>
    <name>quillmere::FolderListView</name>
    <message>
        <location filename="../forms/FolderListView.cpp" line="+46"/>
        <source>Folders Status</source>
        <translation>État des dossiers</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Private Folders List</source>
        <translation>Liste des dossiers privés</translation>
    </message>
    <message>
        <location line="+104"/>
        <source>Hidden</source>
        <translation>Masqué</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Visible</source>
        <translation>Visible</translation>
    </message>
</context>
<context>
    <name>quillmere::HelpWindow</name>
    <message>
        <location filename="../forms/HelpWindow.cpp" line="+13"/>
        <source>Quillmere Help</source>
        <translation>Aide de Quillmere</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Help page</source>
        <translation>Page d’aide</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>How to use Quillmere</source>
        <translation>Comment utiliser Quillmere</translation>
    </message>
    <message>
        <location line="+15"/>
        <source>The help page %1 cannot be read.</source>
        <translation>La page d’aide %1 ne peut pas être lue.</translation>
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
        <translation>&amp;Fichier</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Add...</source>
        <translation>&amp;Ajouter…</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Remove</source>
        <translation>&amp;Retirer</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>&amp;Hide</source>
        <translation>&amp;Masquer</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;UnHide</source>
        <translation>A&amp;fficher</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Hide A&amp;ll</source>
        <translation>&amp;Tout masquer</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>U&amp;nHide All</source>
        <translation>Tout affic&amp;her</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Loc&amp;k</source>
        <translation>&amp;Verrouiller</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>E&amp;xit</source>
        <translation>&amp;Quitter</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Password</source>
        <translation>Mot de &amp;passe</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Set Password...</source>
        <translation>&amp;Définir le mot de passe…</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Options</source>
        <translation>&amp;Options</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Hide All When the Screen &amp;Locks</source>
        <translation>Tout masquer au &amp;verrouillage de l’écran</translation>
    </message>
    <message>
        <location line="+2"/>
        <location line="+1"/>
        <source>&amp;Help</source>
        <translation>&amp;Aide</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Home&amp;page</source>
        <translation>Page d’a&amp;ccueil</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>&amp;About</source>
        <translation>À &amp;propos</translation>
    </message>
    <message>
        <location line="+55"/>
        <source>Add</source>
        <translation>Ajouter</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Add a folder to hide list</source>
        <translation>Ajouter un dossier à la liste des dossiers à masquer</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Remove</source>
        <translation>Retirer</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Remove a folder from hide list</source>
        <translation>Retirer un dossier de la liste des dossiers à masquer</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Hide</source>
        <translation>Masquer</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Hide the selected folder</source>
        <translation>Masquer le dossier sélectionné</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>UnHide</source>
        <translation>Afficher</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>UnHide the selected folder</source>
        <translation>Afficher à nouveau le dossier sélectionné</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>Private folders</source>
        <translation>Dossiers privés</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>The folders that Quillmere keeps, each with its status: Hidden or Visible</source>
        <translation>Les dossiers que Quillmere gère, chacun avec son état : Masqué ou Visible</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>Status</source>
        <translation>État</translation>
    </message>
    <message>
        <location line="+126"/>
        <source>ERROR: ErrorCode=5. Please contact the author.</source>
        <translation>ERREUR : ErrorCode=5. Veuillez contacter l’auteur.</translation>
    </message>
    <message>
        <location line="+191"/>
        <source>Please select an item from the folders list.</source>
        <translation>Veuillez sélectionner un élément de la liste des dossiers.</translation>
    </message>
    <message>
        <location line="+68"/>
        <source>The list of folders was changed by another program. Select the folder again.</source>
        <translation>La liste des dossiers a été modifiée par un autre programme. Sélectionnez à nouveau le dossier.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Quillmere %1</source>
        <translation>Quillmere %1</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>These programs are using %1: %2. Hide it anyway?</source>
        <translation>Ces programmes utilisent %1 : %2. Le masquer quand même ?</translation>
    </message>
    <message>
        <location line="+67"/>
        <location line="+38"/>
        <source>%1: %2</source>
        <translation>%1 : %2</translation>
    </message>
    <message>
        <location line="-35"/>
        <source>These programs are using folders of the list:
%1
Hide them anyway?</source>
        <translation>Ces programmes utilisent des dossiers de la liste :
%1
Les masquer quand même ?</translation>
    </message>
    <message>
        <location line="+28"/>
        <source>the list of folders was changed by another program</source>
        <translation>la liste des dossiers a été modifiée par un autre programme</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>the engine gave no reason</source>
        <translation>aucune raison n’a été donnée</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>These folders could not be hidden:
%1</source>
        <translation>Ces dossiers n’ont pas pu être masqués :
%1</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>These folders could not be made visible:
%1</source>
        <translation>Ces dossiers n’ont pas pu être affichés à nouveau :
%1</translation>
    </message>
    <message numerus="yes">
        <location line="+8"/>
        <source>%n hidden folders</source>
        <translation>
            <numerusform>%n dossier masqué</numerusform>
            <numerusform>%n dossiers masqués</numerusform>
        </translation>
    </message>
    <message>
        <location line="+30"/>
        <source>Hiding when the screen locks could not be turned on: %1</source>
        <translation>Le masquage au verrouillage de l’écran n’a pas pu être activé : %1</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Hiding when the screen locks could not be turned off: %1</source>
        <translation>Le masquage au verrouillage de l’écran n’a pas pu être désactivé : %1</translation>
    </message>
</context>
<context>
    <name>quillmere::TProgressWindow</name>
    <message>
        <location filename="../forms/ProgressWindow.cpp" line="+31"/>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>Hiding %1 of %2 folders</source>
        <translation>Masquage du dossier %1 sur %2</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Showing %1 of %2 folders</source>
        <translation>Affichage du dossier %1 sur %2</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>Stopping...</source>
        <translation>Arrêt en cours…</translation>
    </message>
</context>
<context>
    <name>quillmere::TfrmAbout</name>
    <message>
        <location filename="../forms/Unit2.cpp" line="+124"/>
        <source>About </source>
        <translation>À propos de </translation>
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
        <translation>Visitez mon site web !</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Homepage:</source>
        <translation>Site web :</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Email:</source>
        <translation>Courriel :</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Email to me!</source>
        <translation>Écrivez-moi !</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Author:  </source>
        <translation>Auteur :  </translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Quillmere: a grey folder with a yellow padlock</source>
        <translation>Quillmere : un dossier gris avec un cadenas jaune</translation>
    </message>
</context>
<context>
    <name>quillmere::TfrmPassword</name>
    <message>
        <location filename="../forms/password.cpp" line="+20"/>
        <location line="+20"/>
        <source>Password</source>
        <translation>Mot de passe</translation>
    </message>
    <message>
        <location line="-19"/>
        <source>Type your password to access the program:</source>
        <translation>Saisissez votre mot de passe :</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Exit</source>
        <translation>Quitter</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>The password that opens Quillmere</source>
        <translation>Le mot de passe qui ouvre Quillmere</translation>
    </message>
    <message>
        <location line="+23"/>
        <source>Wrong password!</source>
        <translation>Mot de passe incorrect !</translation>
    </message>
</context>
<context>
    <name>quillmere::TfrmSetpsw</name>
    <message>
        <location filename="../forms/setpsw.cpp" line="+44"/>
        <source>Set password</source>
        <translation>Définir le mot de passe</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Set your password to access the program:</source>
        <translation>Définissez votre mot de passe :</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Password:</source>
        <translation>Mot de passe :</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Confirm:</source>
        <translation>Confirmer :</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Password</source>
        <translation>Mot de passe</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>The new password</source>
        <translation>Le nouveau mot de passe</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Confirm</source>
        <translation>Confirmer</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>The new password once more, to confirm it</source>
        <translation>Le nouveau mot de passe une seconde fois, pour le confirmer</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>Please confirm your password carefully!</source>
        <translation>Veuillez confirmer votre mot de passe avec soin !</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>OK!</source>
        <translation>OK !</translation>
    </message>
</context>
</TS>
