<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>EncryptionTexts</name>
    <message>
        <location filename="../forms/EncryptionTexts.cpp" line="+12"/>
        <source>Encrypted (kernel)</source>
        <translation>Chiffré (noyau)</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Encrypted (gocryptfs)</source>
        <translation>Chiffré (gocryptfs)</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Encrypted (%1)</source>
        <translation>Chiffré (%1)</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>the kernel&apos;s own encryption</source>
        <translation>le chiffrement propre du noyau</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>gocryptfs</source>
        <translation>gocryptfs</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Quillmere will encrypt %1 with %2.</source>
        <translation>Quillmere va chiffrer %1 avec %2.</translation>
    </message>
    <message numerus="yes">
        <location line="+1"/>
        <source>Its %n files and folders (%1) are copied into a new encrypted folder, checked, and put in its place; this takes about as long as copying them. Cancel leaves the folder as it is.</source>
        <translation>
            <numerusform>Son %n fichier ou dossier (%1) est copié dans un nouveau dossier chiffré, vérifié, puis mis à sa place ; cela prend à peu près le temps d&apos;une copie. Annuler laisse le dossier tel quel.</numerusform>
            <numerusform>Ses %n fichiers et dossiers (%1) sont copiés dans un nouveau dossier chiffré, vérifiés, puis mis à sa place ; cela prend à peu près le temps d&apos;une copie. Annuler laisse le dossier tel quel.</numerusform>
        </translation>
    </message>
    <message>
        <location line="+6"/>
        <source>The old unencrypted copy is deleted afterwards, but its data may stay readable on the disk for a while, on an SSD above all. A folder you mean to keep private is best encrypted while it is still empty.</source>
        <translation>L&apos;ancienne copie non chiffrée est ensuite supprimée, mais ses données peuvent rester lisibles sur le disque un certain temps, surtout sur un SSD. Un dossier que vous voulez garder privé se chiffre de préférence tant qu&apos;il est encore vide.</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Once encrypted, the folder is locked whenever it is hidden and needs your encryption passphrase to be shown again.</source>
        <translation>Une fois chiffré, le dossier est verrouillé chaque fois qu&apos;il est masqué et demande votre phrase secrète de chiffrement pour être affiché de nouveau.</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Very weak</source>
        <translation>Très faible</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Weak</source>
        <translation>Faible</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Fair</source>
        <translation>Moyenne</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Strong</source>
        <translation>Forte</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Very strong</source>
        <translation>Très forte</translation>
    </message>
</context>
<context>
    <name>NewPassphrase</name>
    <message>
        <location filename="../forms/NewPassphrase.cpp" line="+24"/>
        <source>Type a passphrase.</source>
        <translation>Tapez une phrase secrète.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>The two passphrases differ. Type the same one twice.</source>
        <translation>Les deux phrases secrètes diffèrent. Tapez deux fois la même.</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>This is the password that opens Quillmere. Choose another passphrase: the password is kept in a form that is quick to guess, and must not give away your encrypted folders.</source>
        <translation>C&apos;est le mot de passe qui ouvre Quillmere. Choisissez une autre phrase secrète : le mot de passe est gardé sous une forme rapide à deviner, et ne doit pas livrer vos dossiers chiffrés.</translation>
    </message>
</context>
<context>
    <name>PassphraseDialogs</name>
    <message>
        <location filename="../forms/PassphraseDialogs.cpp" line="+33"/>
        <source>Problem</source>
        <translation>Problème</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <location filename="../platform/Dialogs.cpp" line="+55"/>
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
        <location filename="../forms/FolderListView.cpp" line="+52"/>
        <source>Folders Status</source>
        <translation>État des dossiers</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Private Folders List</source>
        <translation>Liste des dossiers privés</translation>
    </message>
    <message>
        <location line="+129"/>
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
    <name>quillmere::TAskPassphraseDialog</name>
    <message>
        <location filename="../forms/PassphraseDialogs.cpp" line="+131"/>
        <source>Encryption Passphrase</source>
        <translation>Phrase secrète de chiffrement</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>&amp;Recovery key:</source>
        <translation>Clé de &amp;récupération :</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>&amp;Passphrase:</source>
        <translation>&amp;Phrase secrète :</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Recovery key</source>
        <translation>Clé de récupération</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Passphrase</source>
        <translation>Phrase secrète</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Use the passphrase instead</source>
        <translation>Utiliser plutôt la phrase secrète</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Use the recovery key instead</source>
        <translation>Utiliser plutôt la clé de récupération</translation>
    </message>
    <message>
        <location line="+21"/>
        <source>Type the recovery key.</source>
        <translation>Tapez la clé de récupération.</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Type the passphrase.</source>
        <translation>Tapez la phrase secrète.</translation>
    </message>
</context>
<context>
    <name>quillmere::TEncryptFolderDialog</name>
    <message>
        <location filename="../forms/EncryptionPrompts.cpp" line="+18"/>
        <source>Encrypt Folder</source>
        <translation>Chiffrer le dossier</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>&amp;Encrypt</source>
        <translation>&amp;Chiffrer</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
</context>
<context>
    <name>quillmere::TForm1</name>
    <message>
        <location filename="../forms/Unit1.cpp" line="+117"/>
        <source>Quillmere 3.0</source>
        <translation>Quillmere 3.0</translation>
    </message>
    <message>
        <location line="+57"/>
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
        <source>&amp;Encrypt Folder...</source>
        <translation>&amp;Chiffrer le dossier…</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Decrypt Folder...</source>
        <translation>&amp;Déchiffrer le dossier…</translation>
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
        <source>Encryption &amp;Passphrase...</source>
        <translation>&amp;Phrase secrète de chiffrement…</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>New &amp;Recovery Key...</source>
        <translation>Nouvelle clé de &amp;récupération…</translation>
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
        <location line="+1"/>
        <source>&amp;Open in File Manager</source>
        <translation>&amp;Ouvrir dans le gestionnaire de fichiers</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Copy Path</source>
        <translation>&amp;Copier le chemin</translation>
    </message>
    <message>
        <location line="+61"/>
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
        <location line="+54"/>
        <source>No private folders yet. Add a folder with Add or Ctrl+O.</source>
        <translation>Aucun dossier privé pour l’instant. Ajoutez un dossier avec Ajouter ou Ctrl+O.</translation>
    </message>
    <message>
        <location line="+74"/>
        <source>Lock could not hide %1.</source>
        <translation>Verrouiller n&apos;a pas pu masquer %1.</translation>
    </message>
    <message>
        <location line="+50"/>
        <source>ERROR: ErrorCode=5. Please contact the author.</source>
        <translation>ERREUR : ErrorCode=5. Veuillez contacter l’auteur.</translation>
    </message>
    <message>
        <location line="+190"/>
        <source>%1 is not there any more: it was moved or deleted.</source>
        <translation>%1 n’existe plus : il a été déplacé ou supprimé.</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>No file manager could open %1.</source>
        <translation>Aucun gestionnaire de fichiers n’a pu ouvrir %1.</translation>
    </message>
    <message>
        <location line="+53"/>
        <source>Please select an item from the folders list.</source>
        <translation>Veuillez sélectionner un élément de la liste des dossiers.</translation>
    </message>
    <message>
        <location line="+59"/>
        <source>%1 is encrypted. Type your encryption passphrase to show it.</source>
        <translation>%1 est chiffré. Tapez votre phrase secrète de chiffrement pour l&apos;afficher.</translation>
    </message>
    <message>
        <location line="+39"/>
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
        <location line="+107"/>
        <source>Hid %1 of %2 folders; stopped.</source>
        <translation>%1 dossiers sur %2 masqués ; arrêté.</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Showed %1 of %2 folders; stopped.</source>
        <translation>%1 dossiers sur %2 affichés ; arrêté.</translation>
    </message>
    <message>
        <location line="+146"/>
        <source>The encryption passphrase could not be set: %1</source>
        <translation>La phrase secrète de chiffrement n&apos;a pas pu être définie : %1</translation>
    </message>
    <message>
        <location line="+45"/>
        <source>%1 cannot be encrypted: %2</source>
        <translation>%1 ne peut pas être chiffré : %2</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>Decrypt %1? Its files are copied back out into an ordinary folder, which stays on the list; anyone who gets hold of the disk can read them again.</source>
        <translation>Déchiffrer %1 ? Ses fichiers sont recopiés dans un dossier ordinaire, qui reste dans la liste ; quiconque met la main sur le disque peut de nouveau les lire.</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Type your encryption passphrase to encrypt %1.</source>
        <translation>Tapez votre phrase secrète de chiffrement pour chiffrer %1.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Type your encryption passphrase to decrypt %1.</source>
        <translation>Tapez votre phrase secrète de chiffrement pour déchiffrer %1.</translation>
    </message>
    <message>
        <location line="+32"/>
        <source>%1 is encrypted.</source>
        <translation>%1 est chiffré.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>%1 is decrypted: an ordinary folder again.</source>
        <translation>%1 est déchiffré : de nouveau un dossier ordinaire.</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Encrypting %1 was cancelled: the folder is as it was.</source>
        <translation>Le chiffrement de %1 a été annulé : le dossier est tel qu&apos;il était.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Decrypting %1 was cancelled: the folder is as it was.</source>
        <translation>Le déchiffrement de %1 a été annulé : le dossier est tel qu&apos;il était.</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>%1 could not be encrypted: %2</source>
        <translation>%1 n&apos;a pas pu être chiffré : %2</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>%1 could not be decrypted: %2</source>
        <translation>%1 n&apos;a pas pu être déchiffré : %2</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>The encryption passphrase is set.</source>
        <translation>La phrase secrète de chiffrement est définie.</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>The encryption passphrase is changed: the folders open with the new one.</source>
        <translation>La phrase secrète de chiffrement est changée : les dossiers s&apos;ouvrent avec la nouvelle.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>The encryption passphrase was not changed: %1</source>
        <translation>La phrase secrète de chiffrement n&apos;a pas été changée : %1</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>No encryption passphrase is set yet. The recovery key is made with it, the first time a folder is encrypted.</source>
        <translation>Aucune phrase secrète de chiffrement n&apos;est encore définie. La clé de récupération est créée avec elle, la première fois qu&apos;un dossier est chiffré.</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Type your encryption passphrase to make a new recovery key. The old one opens nothing from then on.</source>
        <translation>Tapez votre phrase secrète de chiffrement pour créer une nouvelle clé de récupération. L&apos;ancienne n&apos;ouvre plus rien ensuite.</translation>
    </message>
    <message>
        <location line="+19"/>
        <source>%1 (open in %2)</source>
        <translation>%1 (ouvert dans %2)</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Hidden, but the files that programs still have open stay readable until they close them: %1. Quillmere locks these folders as soon as they are closed.</source>
        <translation>Masqué, mais les fichiers que des programmes ont encore ouverts restent lisibles jusqu&apos;à leur fermeture : %1. Quillmere verrouille ces dossiers dès qu&apos;ils sont fermés.</translation>
    </message>
    <message>
        <location line="+35"/>
        <source>The programs closed their files: every encrypted folder is locked now.</source>
        <translation>Les programmes ont fermé leurs fichiers : chaque dossier chiffré est maintenant verrouillé.</translation>
    </message>
    <message>
        <location line="-876"/>
        <location line="+415"/>
        <location line="+90"/>
        <source>%1: %2</source>
        <translation>%1 : %2</translation>
    </message>
    <message>
        <location line="-87"/>
        <source>These programs are using folders of the list:
%1
Hide them anyway?</source>
        <translation>Ces programmes utilisent des dossiers de la liste :
%1
Les masquer quand même ?</translation>
    </message>
    <message>
        <location line="+40"/>
        <source>Some of the folders are encrypted. Type your encryption passphrase to show them.</source>
        <translation>Certains dossiers sont chiffrés. Tapez votre phrase secrète de chiffrement pour les afficher.</translation>
    </message>
    <message>
        <location line="+44"/>
        <source>the list of folders was changed by another program</source>
        <translation>la liste des dossiers a été modifiée par un autre programme</translation>
    </message>
    <message>
        <location line="-501"/>
        <location line="+502"/>
        <source>the engine gave no reason</source>
        <translation>aucune raison n’a été donnée</translation>
    </message>
    <message>
        <location line="+16"/>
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
        <location line="-507"/>
        <location line="+521"/>
        <source>%n hidden folders</source>
        <translation>
            <numerusform>%n dossier masqué</numerusform>
            <numerusform>%n dossiers masqués</numerusform>
        </translation>
    </message>
    <message>
        <location line="+35"/>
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
    <name>quillmere::TNewPassphraseDialog</name>
    <message>
        <location filename="../forms/PassphraseDialogs.cpp" line="-155"/>
        <source>Set Encryption Passphrase</source>
        <translation>Définir la phrase secrète de chiffrement</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Change Encryption Passphrase</source>
        <translation>Changer la phrase secrète de chiffrement</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Encrypted folders open only with this passphrase. Choose one you can remember but others cannot guess, different from the password that opens Quillmere.</source>
        <translation>Les dossiers chiffrés ne s&apos;ouvrent qu&apos;avec cette phrase secrète. Choisissez-en une dont vous vous souviendrez mais que d&apos;autres ne devineront pas, différente du mot de passe qui ouvre Quillmere.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Type the current passphrase (or, when it is forgotten, the recovery key), then the new one twice. Every encrypted folder opens with the new one only from then on.</source>
        <translation>Tapez la phrase secrète actuelle (ou, si vous l&apos;avez oubliée, la clé de récupération), puis deux fois la nouvelle. Chaque dossier chiffré ne s&apos;ouvre ensuite qu&apos;avec la nouvelle.</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>Current passphrase</source>
        <translation>Phrase secrète actuelle</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>&amp;Current passphrase:</source>
        <translation>Phrase secrète &amp;actuelle :</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>New passphrase</source>
        <translation>Nouvelle phrase secrète</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;New passphrase:</source>
        <translation>&amp;Nouvelle phrase secrète :</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Confirm</source>
        <translation>Confirmer</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>The new passphrase once more, to confirm it</source>
        <translation>La nouvelle phrase secrète une seconde fois, pour la confirmer</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>C&amp;onfirm:</source>
        <translation>C&amp;onfirmer :</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Strength</source>
        <translation>Robustesse</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Strength:</source>
        <translation>Robustesse :</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <location line="+37"/>
        <source>This passphrase is weak: someone who gets hold of your disk could guess it. Use it anyway?</source>
        <translation>Cette phrase secrète est faible : quelqu&apos;un qui met la main sur votre disque pourrait la deviner. L&apos;utiliser quand même ?</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Choose a longer passphrase, for example a few unrelated words.</source>
        <translation>Choisissez une phrase secrète plus longue, par exemple quelques mots sans rapport.</translation>
    </message>
</context>
<context>
    <name>quillmere::TProgressWindow</name>
    <message>
        <location filename="../forms/ProgressWindow.cpp" line="+49"/>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Encrypting %1: %2 of %3</source>
        <translation>Chiffrement de %1 : %2 sur %3</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Decrypting %1: %2 of %3</source>
        <translation>Déchiffrement de %1 : %2 sur %3</translation>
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
    <name>quillmere::TRecoveryKeyDialog</name>
    <message>
        <location filename="../forms/RecoveryKeyDialog.cpp" line="+25"/>
        <source>Recovery Key</source>
        <translation>Clé de récupération</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>This is your recovery key. It opens your encrypted folders when the passphrase is forgotten. It is shown only now.</source>
        <translation>Voici votre clé de récupération. Elle ouvre vos dossiers chiffrés quand la phrase secrète est oubliée. Elle n&apos;est affichée que maintenant.</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>Recovery key</source>
        <translation>Clé de récupération</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Write it down or print it, and keep it somewhere other than this computer: anyone who has it can open your encrypted folders, and without it or the passphrase nobody can.</source>
        <translation>Notez-la ou imprimez-la, et gardez-la ailleurs que sur cet ordinateur : quiconque l&apos;a peut ouvrir vos dossiers chiffrés, et sans elle ni la phrase secrète personne ne le peut.</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>&amp;Copy</source>
        <translation>&amp;Copier</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
</context>
<context>
    <name>quillmere::TfrmAbout</name>
    <message>
        <location filename="../forms/Unit2.cpp" line="+118"/>
        <source>About </source>
        <translation>À propos de </translation>
    </message>
    <message>
        <location line="+13"/>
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
        <location line="+27"/>
        <source>Password</source>
        <translation>Mot de passe</translation>
    </message>
    <message>
        <location line="-26"/>
        <source>Type your password to access the program:</source>
        <translation>Saisissez votre mot de passe :</translation>
    </message>
    <message>
        <location line="+20"/>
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
        <location filename="../forms/setpsw.cpp" line="+46"/>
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
        <source>A weak password lets anyone in. Use it anyway?</source>
        <translation>Un mot de passe faible laisse entrer n’importe qui. L’utiliser quand même ?</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>OK!</source>
        <translation>OK !</translation>
    </message>
</context>
</TS>
